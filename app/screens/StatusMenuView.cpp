/*
 * Keeps the tray menu in step with the launcher list, the watched applications, the language and
 * its own error line by clearing and refilling it whenever any of them signals, and again each
 * time the menu is about to open. Each launcher item carries only the launcher's id. When the item
 * is triggered, the launcher is looked up again in the model and handed to the start flow. A
 * failed start shows a disabled warning line at the top for errorLineMilliseconds, after which it
 * is cleared unless a newer text has replaced it.
 */
#include "app/screens/StatusMenuView.h"

#include "app/flow/LauncherStarter.h"
#include "app/l10n/L10n.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "app/platform/PlatformUi.h"
#include "app/ui/Symbols.h"
#include "app/ui/VardelTheme.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace tesmerin {

StatusMenuView::StatusMenuView(const AppEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("statusMenu"));
    // Rebuilding just before showing means the menu that opens is built from the model as it is at
    // that moment.
    connect(m_menu, &QMenu::aboutToShow, this, &StatusMenuView::rebuild);
    connect(&m_env.model, &LauncherViewModel::launchersChanged, this, &StatusMenuView::rebuild);
    connect(&m_env.monitor, &MonitorViewModel::watchedAppsChanged, this, &StatusMenuView::rebuild);
    connect(&m_env.lang, &L10nSignals::resolvedChanged, this, &StatusMenuView::rebuild);
    // Setting or clearing the error line emits menuErrorChanged, so the error line is redrawn
    // through the same rebuild as everything else.
    connect(this, &StatusMenuView::menuErrorChanged, this, &StatusMenuView::rebuild);
    // The first fill, so menu() has content before any signal has arrived.
    rebuild();
}

StatusMenuView::~StatusMenuView()
{
    // The menu has no parent widget to delete it, so it is deleted here.
    delete m_menu;
}

void StatusMenuView::rebuild()
{
    m_menu->clear();
    if (m_menuError) {
        QAction* line = m_menu->addAction(
            Symbols::icon(QStringLiteral("exclamationmark.triangle"), VardelTheme::vardelWarn.resolve(m_menu->palette())),
            *m_menuError);
        // Disabled so that the error line shows but cannot be clicked.
        line->setEnabled(false);
        m_menu->addSeparator();
    }
    const auto& launchers = m_env.model.launchers();
    if (launchers.empty()) {
        m_menu->addAction(m_env.lang.tr(QStringLiteral("menu.noLaunchers")))->setEnabled(false);
    }
    for (const Launcher& launcher : launchers) {
        // The name is shown as it is, never looked up as a text key.
        QAction* item = m_menu->addAction(launcher.name);
        item->setData(launcher.id);
        // Only the id is captured, not the launcher. At trigger time the model's current entry is
        // used, so edits since the rebuild take effect and a launcher removed meanwhile starts
        // nothing.
        const QUuid id = launcher.id;
        connect(item, &QAction::triggered, this, [this, id] {
            for (const Launcher& candidate : m_env.model.launchers()) {
                if (candidate.id == id) {
                    start(candidate);
                    return;
                }
            }
        }, Qt::QueuedConnection); // the start rebuilds this menu, which must not delete the item mid-signal
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(m_env.lang.tr(QStringLiteral("menu.openOverview"))), &QAction::triggered, this,
            [this] { m_env.openWindow(QStringLiteral("main")); });
    m_menu->addSeparator();
    // Queued, so quitting happens after the triggered signal has returned.
    connect(m_menu->addAction(m_env.lang.tr(QStringLiteral("menu.quit"))), &QAction::triggered, qApp,
            &QCoreApplication::quit, Qt::QueuedConnection);
}

void StatusMenuView::start(Launcher launcher)
{
    try {
        const LauncherStarter::Outcome outcome
            = m_env.starter.start(launcher, false, m_env.monitor.runState(launcher.id),
                                  [this](const Launcher& changed) { m_env.model.save(changed); });
        // The first call gets the current run state. When it reports the application already
        // running unprotected, the user must confirm. The retry then passes true, no run state and
        // an empty save callback, and its outcome is not read.
        if (outcome.kind == LauncherStarter::Outcome::Kind::alreadyRunningUnprotected) {
            if (!m_env.ui.confirmUnprotectedStart(launcher.name)) {
                return;
            }
            m_env.starter.start(launcher, true, std::nullopt, {});
        } else if (outcome.kind == LauncherStarter::Outcome::Kind::cancelled) {
            return;
        }
        // A start that went through clears any old error and has the monitor poll at once against
        // the model.
        setMenuError(std::nullopt);
        m_env.monitor.poll(m_env.model);
    } catch (const std::exception& error) {
        // Any std::exception from either start call or the poll becomes a timed error line.
        // Exceptions of other types are not caught here.
        flashError(m_env.lang.tr(QStringLiteral("menu.startFailed"), m_env.lang.describe(error)));
    }
}

void StatusMenuView::setMenuError(const std::optional<QString>& text)
{
    // Equal texts emit nothing, so setting the same error again causes no rebuild.
    if (m_menuError == text) {
        return;
    }
    m_menuError = text;
    emit menuErrorChanged();
}

void StatusMenuView::flashError(const QString& text)
{
    setMenuError(text);
    // The text is captured by value. After 6000 ms the line is cleared only if it still shows this
    // exact text, so a newer error keeps its own timer. The context object `this` drops the timer
    // if the view is destroyed first.
    QTimer::singleShot(errorLineMilliseconds, this, [this, text] {
        if (m_menuError == text) {
            setMenuError(std::nullopt);
        }
    });
}

} // namespace tesmerin
