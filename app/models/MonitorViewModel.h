#pragma once

#include "core/sandbox/AppBundle.h"
#include "core/sandbox/ProcessMonitor.h"
#include "core/util/PathUtil.h"
#include "platform/RunningApps.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <ctime>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace tesmerin {

class LauncherViewModel;

// Tells every three seconds which launchers' applications run, and whether each runs protected by the sandbox.
// Publishes the list of watched applications only when it changed, and reports each launcher's change of run
// state through one callback before publishing. Main thread only.
class MonitorViewModel : public QObject {
    Q_OBJECT
public:
    enum class RunState { notRunning, runningProtected, runningUnprotected };

    // A launcher whose application runs; a launcher without one is not running.
    struct WatchedApp {
        QUuid launcherID;
        QString name;
        bool isProtected = false;

        bool operator==(const WatchedApp&) const = default;
    };

    using RunStateChange = std::function<void(const QUuid& launcherID, RunState state)>;

    static constexpr int pollIntervalMilliseconds = 3000;

    // `runningApps` must outlive the monitor; `processMonitor` tells protected from unprotected processes (by
    // default against the current user's home folder).
    explicit MonitorViewModel(RunningApps& runningApps,
        ProcessMonitor processMonitor = ProcessMonitor(PathUtil::currentHome()), QObject* parent = nullptr);

    // In the launcher model's order.
    const std::vector<WatchedApp>& watchedApps() const { return m_watchedApps; }

    // Replaces the one subscriber of run-state changes.
    void setOnRunStateChange(RunStateChange callback) { m_onRunStateChange = std::move(callback); }

    // Polls at once and then every three seconds; only the first call does anything. `model` must outlive the
    // polling or be destroyed before the monitor's next tick, which then does nothing.
    void start(LauncherViewModel& model);
    bool isStarted() const { return m_timer != nullptr; }

    // One poll now.
    void poll(LauncherViewModel& model);

    RunState runState(const QUuid& launcherID) const;
    bool anyUnprotected() const;
    bool anyProtected() const;

signals:
    void watchedAppsChanged();

private:
    struct CachedBundle {
        std::optional<AppBundle> app;
        std::optional<timespec> modified;
    };

    static RunState stateIn(const std::vector<WatchedApp>& apps, const QUuid& launcherID);
    const std::optional<AppBundle>& cachedApp(const QString& path);

    RunningApps& m_runningApps;
    ProcessMonitor m_processMonitor;
    QTimer* m_timer = nullptr;
    RunStateChange m_onRunStateChange;
    std::vector<WatchedApp> m_watchedApps;
    // Application bundles by the launcher's application path as stored, read again when the Info.plist changes.
    QHash<QString, CachedBundle> m_appCache;
};

} // namespace tesmerin
