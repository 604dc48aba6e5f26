/*
 * Polls on a timer which launchers' applications are running and whether they run protected, and
 * keeps the result as the list of watched apps. Each poll resolves a launcher's bundle through a
 * cache keyed by path and invalidated by the Info.plist modification time. It then matches the
 * bundle identifier against one listing of running processes and asks the process monitor for the
 * state of the matching pids. When the new list differs, the run-state callback is called for
 * every launcher whose state changed; only then is the list replaced and watchedAppsChanged
 * emitted.
 */
#include "app/models/MonitorViewModel.h"

#include "app/flow/LauncherExecutableNameCache.h"
#include "app/models/LauncherViewModel.h"
#include "core/sandbox/LoginShellCheck.h"
#include "core/util/PathUtil.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

namespace tesmerin {

namespace {

std::optional<timespec> infoPlistModified(const QString& appPath)
{
    struct stat info { };
    const QByteArray path = QFile::encodeName(appPath + QStringLiteral("/Contents/Info.plist"));
    // A missing or unreadable Info.plist gives nothing, which the cache compares like a time.
    if (::stat(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mtim;
}

bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b)
{
    // Two missing times count as equal, so a bundle without an Info.plist is read once and then
    // served from the cache.
    if (!a || !b) {
        return !a && !b;
    }
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

MonitorViewModel::RunState runStateOf(AppProtectionState state)
{
    switch (state) {
    case AppProtectionState::runningProtected:
        return MonitorViewModel::RunState::runningProtected;
    case AppProtectionState::runningUnprotected:
        return MonitorViewModel::RunState::runningUnprotected;
    case AppProtectionState::notRunning:
        break;
    }
    return MonitorViewModel::RunState::notRunning;
}

} // namespace

MonitorViewModel::MonitorViewModel(RunningApps& runningApps, ProcessMonitor processMonitor, QObject* parent)
    : QObject(parent)
    , m_runningApps(runningApps)
    , m_processMonitor(std::move(processMonitor))
{
}

void MonitorViewModel::start(LauncherViewModel& model)
{
    // A second start keeps the running timer and the model it was first given.
    if (m_timer != nullptr) {
        return;
    }
    m_timer = new QTimer(this);
    // The first poll runs at once instead of after one interval.
    poll(model);
    m_timer->setInterval(pollIntervalMilliseconds);
    // Timer ticks run on the main thread one after another, so polls never overlap.
    connect(m_timer, &QTimer::timeout, this, [this, guard = QPointer<LauncherViewModel>(&model)] {
        // Once the launcher model is destroyed, the ticks go on but do nothing.
        if (guard) {
            poll(*guard);
        }
    });
    m_timer->start();
}

const std::optional<AppBundle>& MonitorViewModel::cachedApp(const QString& path)
{
    const std::optional<timespec> modified = infoPlistModified(path);
    const auto cached = m_appCache.find(path);
    if (cached != m_appCache.end() && sameTime(cached->modified, modified)) {
        return cached->app;
    }
    std::optional<AppBundle> app;
    try {
        app = AppBundle(path);
    } catch (const std::exception&) {
        // An unreadable bundle reads as not running until its Info.plist changes.
    }
    return m_appCache.insert(path, CachedBundle{ std::move(app), modified })->app;
}

void MonitorViewModel::poll(LauncherViewModel& model)
{
    std::optional<std::vector<RunningApp>> running;
    std::vector<WatchedApp> fresh;
    for (const Launcher& launcher : model.launchers()) {
        const QString executable
            = PathUtil::appending(PathUtil::appending(launcher.appPath, QStringLiteral("Contents/MacOS")),
                LauncherExecutableNameCache::name(launcher));
        // A terminal that starts its shells through login is opened as a sandboxed shell instead; never watched.
        if (LoginShellCheck::usesLoginBinary(executable)) {
            continue;
        }
        // The reference points into m_appCache and is used before the next cachedApp call, since a
        // later insert may move the cached entry.
        const std::optional<AppBundle>& app = cachedApp(launcher.appPath);
        if (!app || !app->bundleIdentifier) {
            continue;
        }
        // One scan of the process table serves every launcher of this poll.
        if (!running) {
            running = m_runningApps.list();
        }
        std::vector<pid_t> pids;
        for (const RunningApp& process : *running) {
            // Pid 0 and negative pids are dropped, so only real processes reach the process
            // monitor.
            if (process.bundleIdentifier == *app->bundleIdentifier && process.pid >= 1) {
                pids.push_back(process.pid);
            }
        }
        const RunState state = runStateOf(m_processMonitor.state(pids));
        // Apps that are not running are left out of fresh, so their absence reads as notRunning in
        // stateIn.
        if (state != RunState::notRunning) {
            fresh.push_back(WatchedApp{ launcher.id, launcher.name, state == RunState::runningProtected });
        }
    }
    // An unchanged list sends no callbacks and no signal; the comparison is in order, so a
    // reordering of launchers counts as a change.
    if (fresh == m_watchedApps) {
        return;
    }
    // Launchers removed from the model while their application ran get a last report too, so that whoever
    // listens can close what it opened for them.
    std::vector<QUuid> ids;
    // seen keeps each id once even when the model repeats one, so the callback fires at most once
    // per launcher per poll.
    QSet<QUuid> seen;
    for (const Launcher& launcher : model.launchers()) {
        if (!seen.contains(launcher.id)) {
            seen.insert(launcher.id);
            ids.push_back(launcher.id);
        }
    }
    for (const WatchedApp& app : m_watchedApps) {
        if (!seen.contains(app.launcherID)) {
            seen.insert(app.launcherID);
            ids.push_back(app.launcherID);
        }
    }
    for (const QUuid& id : ids) {
        const RunState before = stateIn(m_watchedApps, id);
        const RunState after = stateIn(fresh, id);
        if (before != after && m_onRunStateChange) {
            // Called before m_watchedApps is replaced, so runState still answers with the old
            // state during the callback.
            m_onRunStateChange(id, after);
        }
    }
    m_watchedApps = std::move(fresh);
    emit watchedAppsChanged();
}

MonitorViewModel::RunState MonitorViewModel::stateIn(const std::vector<WatchedApp>& apps, const QUuid& launcherID)
{
    const auto found
        = std::find_if(apps.begin(), apps.end(), [&](const WatchedApp& app) { return app.launcherID == launcherID; });
    if (found == apps.end()) {
        return RunState::notRunning;
    }
    // A launcher with several entries gets the state of the first one.
    return found->isProtected ? RunState::runningProtected : RunState::runningUnprotected;
}

MonitorViewModel::RunState MonitorViewModel::runState(const QUuid& launcherID) const
{
    return stateIn(m_watchedApps, launcherID);
}

bool MonitorViewModel::anyUnprotected() const
{
    return std::any_of(
        m_watchedApps.begin(), m_watchedApps.end(), [](const WatchedApp& app) { return !app.isProtected; });
}

bool MonitorViewModel::anyProtected() const
{
    return std::any_of(
        m_watchedApps.begin(), m_watchedApps.end(), [](const WatchedApp& app) { return app.isProtected; });
}

} // namespace tesmerin
