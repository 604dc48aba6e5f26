/*
 * Keeps one ChangeJournal per launcher in a hash and opens or closes its sessions as the monitor
 * reports run-state changes. wire installs the monitor callback, which defers each change to a
 * later event-loop turn and then calls start or end. start checks the launcher against the
 * launcher model, end only touches an active journal, and both emit journalsChanged.
 */
#include "app/models/JournalViewModel.h"

#include "app/models/LauncherViewModel.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tesmerin {

JournalViewModel::JournalViewModel(std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , m_now(std::move(now))
{
}

void JournalViewModel::wire(MonitorViewModel& monitor, LauncherViewModel& model)
{
    // A second call changes nothing, even when it is given another monitor.
    if (m_wired) {
        return;
    }
    m_wired = true;
    // The QPointer captures become null when either model is destroyed, so a late callback does
    // nothing instead of touching freed objects.
    monitor.setOnRunStateChange([journal = QPointer<JournalViewModel>(this), launchers = QPointer<LauncherViewModel>(
                                                                                 &model)](const QUuid& launcherID,
                                    MonitorViewModel::RunState state) {
        if (!journal) {
            return;
        }
        // The monitor calls this before it publishes its new list; handling the change in a later turn lets the
        // journal see the published state.
        QTimer::singleShot(0, journal, [journal, launchers, launcherID, state] {
            if (!journal || !launchers) {
                return;
            }
            if (state == MonitorViewModel::RunState::runningProtected) {
                journal->start(launcherID, *launchers);
            } else {
                journal->end(launcherID);
            }
        });
    });
}

std::optional<JournalSession> JournalViewModel::session(const QUuid& launcherID) const
{
    const auto it = m_journals.constFind(launcherID);
    if (it == m_journals.constEnd()) {
        return std::nullopt;
    }
    if (it->current) {
        return it->current;
    }
    if (!it->past.empty()) {
        return it->past.front();
    }
    return std::nullopt;
}

void JournalViewModel::start(const QUuid& launcherID, const LauncherViewModel& model)
{
    const auto& launchers = model.launchers();
    const bool known = std::any_of(launchers.begin(), launchers.end(),
                                   [&](const Launcher& launcher) { return launcher.id == launcherID; });
    if (!known) {
        return;
    }
    auto it = m_journals.find(launcherID);
    if (it != m_journals.end() && it->isActive()) {
        return;
    }
    // A known journal is copied, started and written back with insert; a launcher seen for the
    // first time gets a new journal built with sessionCap (500).
    ChangeJournal journal = it != m_journals.end() ? *it : ChangeJournal(sessionCap);
    journal.startSession(m_now());
    m_journals.insert(launcherID, journal);
    emit journalsChanged();
}

void JournalViewModel::end(const QUuid& launcherID)
{
    auto it = m_journals.find(launcherID);
    if (it == m_journals.end() || !it->isActive()) {
        return;
    }
    it->endSession(m_now());
    emit journalsChanged();
}

} // namespace tesmerin
