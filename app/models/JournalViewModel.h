#pragma once

#include "app/models/MonitorViewModel.h"
#include "core/audit/ChangeJournal.h"
#include "core/launcher/Launcher.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace tesmerin {

class LauncherViewModel;

// One change journal per launcher: a protected run of a launcher's application opens a session, any other run
// state closes it. Journals live in memory only. Main thread only.
class JournalViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 sessionCap = 500;

    explicit JournalViewModel(std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    const QHash<QUuid, ChangeJournal>& journals() const { return m_journals; }
    bool isWired() const { return m_wired; }

    // Routes the monitor's run-state changes to start and end, once per journal model. Each change is handled in a
    // later turn of the event loop, and only while both this model and the launcher model still exist.
    void wire(MonitorViewModel& monitor, LauncherViewModel& model);

    // The session under way, else the newest finished one, else nothing.
    std::optional<JournalSession> session(const QUuid& launcherID) const;

    // Opens a session for a launcher of the model; a session already under way goes on.
    void start(const QUuid& launcherID, const LauncherViewModel& model);
    // Ends the launcher's session under way, if any.
    void end(const QUuid& launcherID);

signals:
    void journalsChanged();

private:
    std::function<QDateTime()> m_now;
    QHash<QUuid, ChangeJournal> m_journals;
    bool m_wired = false;
};

} // namespace tesmerin
