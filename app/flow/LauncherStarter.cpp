/*
 * Carries out starting, stopping and restarting a launcher's application through an injected
 * Services table, so tests can replace running-app queries, dialogs, sandbox and terminal starts.
 * While a start or restart runs, the launcher id sits in m_inFlight and a second request for the
 * same id fails. start is synchronous and chooses between opening a sandboxed shell in the
 * terminal, reporting an already running application, and a sandboxed start. stop and
 * restartProtected are asynchronous: they ask the processes to quit, poll through the FlowClock
 * until those end or a timeout passes, may force-quit, and report through a Done callback carrying
 * an exception pointer.
 */
#include "app/flow/LauncherStarter.h"

#include "app/flow/BundledCLI.h"
#include "app/l10n/L10n.h"
#include "app/platform/PlatformUi.h"
#include "core/sandbox/SandboxRunner.h"
#include "core/shell/ShellConfigurationStore.h"
#include "core/shell/ShellSession.h"
#include "core/util/PathUtil.h"
#include "platform/RunningApps.h"

#include <algorithm>

namespace tesmerin {

namespace {

// Takes a launcher out of the in-progress set on every way out of a synchronous operation.
class InFlightEntry {
public:
    InFlightEntry(QSet<QUuid>& set, const QUuid& id)
        : m_set(set)
        , m_id(id)
    {
    }
    // Removes by id without checking that the id was present.
    ~InFlightEntry() { m_set.remove(m_id); }
    InFlightEntry(const InFlightEntry&) = delete;
    InFlightEntry& operator=(const InFlightEntry&) = delete;

private:
    QSet<QUuid>& m_set;
    QUuid m_id;
};

} // namespace

// The message becomes what(); kind and name let a caller tell a missing bundle identifier from an
// application that did not respond.
LauncherStarter::StopIssue::StopIssue(Kind kind, const QString& name, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_name(name)
{
}

// The UI callbacks capture ui by reference, so ui must outlive these services; the home directory
// is read once, here.
LauncherStarter::Services LauncherStarter::Services::system(RunningApps& runningApps, PlatformUi& ui)
{
    Services services;
    services.runningApps = &runningApps;
    services.isRunning
        = [&ui](const std::optional<QString>& bundleIdentifier) { return ui.isRunning(bundleIdentifier); };
    services.showError = [&ui](const QString& message) { ui.showError(message); };
    services.homeDirectory = PathUtil::currentHome();
    services.chooseFolder = [&ui](const QString& title, const QString& prompt, const QString& start) {
        return ui.chooseFolder(title, prompt, start);
    };
    services.runSandboxed = [](const AppBundle& app, const SandboxProfile& profile, const QUuid& id) {
        SandboxRunner().runInBackground(app, profile, id);
    };
    services.runTerminal = [](const TerminalShellLauncher::Plan& plan) { TerminalShellLauncher::run(plan); };
    services.refusal = [](const AppBundle& app) { return ProtectedStart::refusal(app); };
    // The defaults are loaded from the store on every call, so edits apply to the next start.
    services.shellDefaults = [] { return ShellConfigurationStore().load().defaults; };
    services.bundledToolPath = [] { return BundledCLI::binaryPath(); };
    return services;
}

LauncherStarter::LauncherStarter(Services services, L10n& l10n, std::optional<FlowClock> clock, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_l10n(l10n)
    , m_clock(clock ? std::move(*clock) : FlowClock::system(this))
{
}

void LauncherStarter::enter(const Launcher& launcher)
{
    // Throws before inserting, so a rejected second request leaves the first request's entry in
    // place.
    if (m_inFlight.contains(launcher.id)) {
        throw StartFailure(m_l10n.tr(QStringLiteral("error.inProgress"), launcher.name));
    }
    m_inFlight.insert(launcher.id);
}

AppBundle LauncherStarter::inspect(const Launcher& launcher) const
{
    return AppBundle(launcher.appPath);
}

std::optional<ProtectedStart::Refusal> LauncherStarter::refusal(const AppBundle& app) const
{
    return m_services.refusal(app);
}

void LauncherStarter::startSandboxed(const AppBundle& app, const Launcher& launcher) const
{
    m_services.runSandboxed(app, launcher.profile(), launcher.id);
}

LauncherStarter::Outcome LauncherStarter::start(Launcher launcher, bool ignoreRunning,
    std::optional<MonitorViewModel::RunState> currentState, const Persist& persist)
{
    enter(launcher);
    // From here on every return or exception removes the id again.
    const InFlightEntry entry(m_inFlight, launcher.id);
    const AppBundle app = inspect(launcher);
    // An application that would start a login shell gets a sandboxed shell instead; cancelling the
    // folder question gives cancelled.
    if (refusal(app) == ProtectedStart::Refusal::startsShellViaLogin) {
        const std::optional<ReadyLauncher> ready = askForWorkingDirectoryIfNeeded(launcher, persist);
        if (!ready) {
            return { Outcome::Kind::cancelled, std::nullopt };
        }
        return { Outcome::Kind::shellOpened, openSandboxedShell(ready->launcher, app, ready->chosenDirectory) };
    }
    // Throws for appSandboxed; the running check is only reached once this passes.
    refuseImpossibleStart(app, launcher);
    // ignoreRunning skips the check. currentState only picks the kind reported: runningProtected
    // gives alreadyRunningProtected, any other state or none gives alreadyRunningUnprotected.
    if (!ignoreRunning && m_services.isRunning(app.bundleIdentifier)) {
        return { currentState == MonitorViewModel::RunState::runningProtected
                ? Outcome::Kind::alreadyRunningProtected
                : Outcome::Kind::alreadyRunningUnprotected,
            std::nullopt };
    }
    startSandboxed(app, launcher);
    return { Outcome::Kind::started, std::nullopt };
}

std::optional<LauncherStarter::ReadyLauncher> LauncherStarter::askForWorkingDirectoryIfNeeded(
    Launcher launcher, const Persist& persist)
{
    const ShellSettings settings = effectiveShellSettings(launcher);
    const QString& home = m_services.homeDirectory;
    // When no folder is needed, the launcher comes back unchanged with no chosen directory.
    if (!ShellSession::appLaunchNeedsWorkingDirectory(settings, launcher.profile(), home)) {
        return ReadyLauncher{ launcher, std::nullopt };
    }
    const std::optional<QString> chosen = m_services.chooseFolder(
        m_l10n.tr(QStringLiteral("panel.workdir.title")), m_l10n.tr(QStringLiteral("panel.workdir.prompt")), home);
    if (!chosen) {
        return std::nullopt;
    }
    try {
        ShellSession::validateWorkspaceGrant(
            ShellSession::realPath(*chosen), launcher.profile(), ShellSession::realPath(home));
    } catch (const std::exception& error) {
        // A rejected folder shows the error and is treated as a cancel; nothing is persisted.
        m_services.showError(m_l10n.describe(error));
        return std::nullopt;
    }
    // Only the launcher's own shell settings receive the folder, so the stored defaults are not
    // copied into the launcher.
    Launcher changed = launcher;
    ShellSettings own = launcher.shell.value_or(ShellSettings());
    own.workingDirectory = *chosen;
    changed.shell = own;
    // persist may be empty; the returned launcher carries the folder either way.
    if (persist) {
        persist(changed);
    }
    return ReadyLauncher{ changed, *chosen };
}

ShellSettings LauncherStarter::effectiveShellSettings(const Launcher& launcher) const
{
    // A launcher without shell settings starts from an empty ShellSettings before the stored
    // defaults are combined in.
    return launcher.shell.value_or(ShellSettings()).layered(m_services.shellDefaults());
}

CommandLineTool LauncherStarter::tool() const
{
    return CommandLineTool(
        m_services.bundledToolPath(), CommandLineTool::defaultLinkDirectories(m_services.homeDirectory));
}

QString LauncherStarter::shellCommandForAppLaunch(
    const Launcher& launcher, const std::optional<QString>& workingDirectory) const
{
    std::optional<QString> folder = workingDirectory;
    // An explicit working directory wins; otherwise ShellSession picks the start folder from the
    // effective settings and the profile.
    if (!folder) {
        folder = ShellSession::startDirectoryForAppLaunch(
            effectiveShellSettings(launcher), launcher.profile(), m_services.homeDirectory);
    }
    return tool().bundledShellCommand(launcher.shortName, folder);
}

TerminalShellLauncher::Plan LauncherStarter::openSandboxedShell(
    const Launcher& launcher, const std::optional<AppBundle>& app, const std::optional<QString>& workingDirectory)
{
    // Reuses a bundle the caller already inspected; otherwise reads it again.
    const AppBundle bundle = app ? *app : inspect(launcher);
    const TerminalShellLauncher::Plan plan
        = TerminalShellLauncher::plan(bundle.bundleIdentifier, shellCommandForAppLaunch(launcher, workingDirectory));
    m_services.runTerminal(plan);
    // The plan is returned after it runs, so callers can see what was started.
    return plan;
}

void LauncherStarter::refuseImpossibleStart(const AppBundle& app, const Launcher& launcher) const
{
    const std::optional<ProtectedStart::Refusal> refused = refusal(app);
    // startsShellViaLogin yields a message naming the shell command to use instead, appSandboxed a
    // fixed message, and no refusal passes.
    if (refused == ProtectedStart::Refusal::startsShellViaLogin) {
        throw StartFailure(
            m_l10n.tr(QStringLiteral("error.terminalApp"), launcher.name, tool().shellCommand(launcher.shortName)));
    }
    if (refused == ProtectedStart::Refusal::appSandboxed) {
        throw StartFailure(m_l10n.tr(QStringLiteral("error.notSandboxable")));
    }
}

bool LauncherStarter::allTerminated(const std::vector<pid_t>& pids) const
{
    // True for an empty list.
    return std::all_of(
        pids.begin(), pids.end(), [this](pid_t pid) { return m_services.runningApps->isTerminated(pid); });
}

void LauncherStarter::waitForTermination(
    std::vector<pid_t> pids, std::chrono::steady_clock::time_point deadline, std::function<void(bool)> then)
{
    // Ended processes are checked before the deadline, so processes that end right at the deadline
    // still count as ended.
    if (allTerminated(pids)) {
        then(true);
        return;
    }
    if (m_clock.now() >= deadline) {
        then(false);
        return;
    }
    // Schedules the same check again after pauseStep; with the system clock, then is never called
    // if the starter is destroyed first.
    m_clock.pause(pauseStep, [this, pids = std::move(pids), deadline, then = std::move(then)]() mutable {
        waitForTermination(std::move(pids), deadline, std::move(then));
    });
}

void LauncherStarter::stop(const Launcher& launcher, bool allowForce, Done done)
{
    QString bundleIdentifier;
    try {
        // A failure to inspect the bundle, or a missing bundle identifier, is reported through
        // done rather than thrown.
        const AppBundle app = inspect(launcher);
        if (!app.bundleIdentifier) {
            throw StopIssue(
                StopIssue::Kind::noBundleIdentifier, QString(), m_l10n.tr(QStringLiteral("error.noBundleID")));
        }
        bundleIdentifier = *app.bundleIdentifier;
    } catch (...) {
        done(std::current_exception());
        return;
    }
    RunningApps& apps = *m_services.runningApps;
    std::vector<pid_t> pids;
    for (const RunningApp& app : apps.listFor(bundleIdentifier)) {
        if (!apps.isTerminated(app.pid)) {
            pids.push_back(app.pid);
        }
    }
    // Nothing left running: done is called at once with no error, before stop returns.
    if (pids.empty()) {
        done(nullptr);
        return;
    }
    // Every process is asked to quit first, then one shared deadline, politeQuitTimeout from now,
    // covers them all.
    for (const pid_t pid : pids) {
        apps.terminate(pid);
    }
    waitForTermination(pids, m_clock.now() + politeQuitTimeout,
        [this, launcher, allowForce, bundleIdentifier, pids, done](bool ended) {
            if (ended) {
                finishStop(launcher, bundleIdentifier, done);
                return;
            }
            // Without allowForce, an application that did not quit ends as a notResponding
            // StopIssue and its processes stay running.
            if (!allowForce) {
                done(std::make_exception_ptr(StopIssue(StopIssue::Kind::notResponding, launcher.name,
                    m_l10n.tr(QStringLiteral("alert.forceQuit.title")) + QStringLiteral(": ") + launcher.name)));
                return;
            }
            for (const pid_t pid : pids) {
                m_services.runningApps->forceTerminate(pid);
            }
            waitForTermination(pids, m_clock.now() + forcedQuitTimeout,
                [this, launcher, bundleIdentifier, done](bool) { finishStop(launcher, bundleIdentifier, done); });
        });
}

void LauncherStarter::finishStop(const Launcher& launcher, const QString& bundleIdentifier, const Done& done)
{
    RunningApps& apps = *m_services.runningApps;
    // Checks the current list for the bundle identifier rather than the stopped pids, so an
    // instance started meanwhile also fails the stop.
    for (const RunningApp& app : apps.listFor(bundleIdentifier)) {
        if (!apps.isTerminated(app.pid)) {
            done(std::make_exception_ptr(
                StartFailure(m_l10n.tr(QStringLiteral("error.terminateFailed"), launcher.name))));
            return;
        }
    }
    done(nullptr);
}

void LauncherStarter::restartProtected(const Launcher& launcher, bool allowForce, Done done)
{
    std::optional<AppBundle> app;
    try {
        // A restart already in progress for this id fails through done rather than by throwing.
        enter(launcher);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    // From here on every way out leaves the in-progress set.
    const Done finish = [this, id = launcher.id, done](std::exception_ptr error) {
        m_inFlight.remove(id);
        done(error);
    };
    try {
        app = inspect(launcher);
        // Refusals are checked before anything is stopped, so an application that cannot start
        // under the sandbox keeps running.
        refuseImpossibleStart(*app, launcher);
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    // stop leaves m_inFlight alone, so the id stays in progress across the whole asynchronous stop
    // and the start that follows.
    stop(launcher, allowForce, [this, launcher, app = *app, finish](std::exception_ptr error) {
        if (error) {
            finish(error);
            return;
        }
        try {
            startSandboxed(app, launcher);
        } catch (...) {
            finish(std::current_exception());
            return;
        }
        // finish removes the id before calling done, so done may start another restart of the same
        // launcher.
        finish(nullptr);
    });
}

} // namespace tesmerin
