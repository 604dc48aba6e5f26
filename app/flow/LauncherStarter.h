#pragma once

#include "app/flow/FlowClock.h"
#include "app/models/MonitorViewModel.h"
#include "core/launcher/Launcher.h"
#include "core/sandbox/AppBundle.h"
#include "core/sandbox/ProtectedStart.h"
#include "core/shell/ShellSettings.h"
#include "core/terminal/CommandLineTool.h"
#include "core/terminal/TerminalShellLauncher.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tesmerin {

class L10n;
class PlatformUi;
class RunningApps;

// The one way the screens start, stop and restart a launcher's application: a start under the sandbox, a
// sandboxed shell in the terminal for applications that start their shell through login, a polite quit with an
// optional forced one, and a quit followed by a protected start. Keeps a second start of the same launcher out
// while one is under way. Main thread only.
class LauncherStarter : public QObject {
    Q_OBJECT
public:
    // A refused or failed start, carrying the text for the user, already in the interface language.
    class StartFailure : public std::runtime_error {
    public:
        explicit StartFailure(const QString& errorDescription)
            : std::runtime_error(errorDescription.toStdString())
            , m_errorDescription(errorDescription)
        {
        }

        const QString& errorDescription() const { return m_errorDescription; }

    private:
        QString m_errorDescription;
    };

    // Why a stop did not happen. It carries a text for the user in the interface language, so that the problem
    // shows even where a screen does not handle the case.
    class StopIssue : public std::runtime_error {
    public:
        enum class Kind { notResponding, noBundleIdentifier };

        StopIssue(Kind kind, const QString& name, const QString& message);

        Kind kind() const { return m_kind; }
        // The launcher's name for notResponding, else empty.
        const QString& name() const { return m_name; }

        // Same case and, for notResponding, the same name.
        bool operator==(const StopIssue& other) const { return m_kind == other.m_kind && m_name == other.m_name; }

    private:
        Kind m_kind;
        QString m_name;
    };

    // The result of the working-folder question.
    struct ReadyLauncher {
        // Carries the chosen folder as its shell's working folder when one was chosen.
        Launcher launcher;
        // The folder just chosen in the panel; nothing when none was asked for.
        std::optional<QString> chosenDirectory;

        bool operator==(const ReadyLauncher&) const = default;
    };

    struct Outcome {
        enum class Kind { started, alreadyRunningProtected, alreadyRunningUnprotected, cancelled, shellOpened };

        Kind kind = Kind::started;
        // The terminal plan that was run, for shellOpened.
        std::optional<TerminalShellLauncher::Plan> plan;

        bool operator==(const Outcome&) const = default;
    };

    using Persist = std::function<void(const Launcher&)>;
    // Called once when an asynchronous operation ends: with nothing on success, else with its error.
    using Done = std::function<void(std::exception_ptr error)>;

    // What the flow asks of the outside world.
    struct Services {
        RunningApps* runningApps = nullptr;
        QString homeDirectory;
        // Whether an application with that bundle identifier runs (never without an identifier).
        std::function<bool(const std::optional<QString>&)> isRunning;
        // Shows an error to the user and returns once it was dismissed.
        std::function<void(const QString&)> showError;
        // Asks for a folder (title, confirm-button text, folder to start in); nothing when cancelled.
        std::function<std::optional<QString>(const QString&, const QString&, const QString&)> chooseFolder;
        // Starts the application under the sandbox in the background.
        std::function<void(const AppBundle&, const SandboxProfile&, const QUuid&)> runSandboxed;
        std::function<void(const TerminalShellLauncher::Plan&)> runTerminal;
        std::function<std::optional<ProtectedStart::Refusal>(const AppBundle&)> refusal;
        // The global shell defaults, loaded afresh on every use.
        std::function<ShellSettings()> shellDefaults;
        // The command-line tool inside the application bundle, when it is there.
        std::function<std::optional<QString>()> bundledToolPath;

        // The real services, with the user's home folder.
        static Services system(RunningApps& runningApps, PlatformUi& ui);
    };

    static constexpr FlowClock::Duration pauseStep{ 200 };
    static constexpr FlowClock::Duration politeQuitTimeout{ 8000 };
    static constexpr FlowClock::Duration forcedQuitTimeout{ 3000 };

    // Without a clock the steady clock and the event loop's timers are used.
    LauncherStarter(
        Services services, L10n& l10n, std::optional<FlowClock> clock = std::nullopt, QObject* parent = nullptr);

    // Starts the launcher's application, or opens its sandboxed shell in the terminal. `currentState` is the
    // caller's run state of the launcher; `persist` saves a launcher whose working folder was just chosen.
    // Throws StartFailure for refusals and a start already under way, and passes other failures on.
    // The launcher is taken by value: the folder panel runs the event loop, and the caller's list may change then.
    Outcome start(Launcher launcher, bool ignoreRunning, std::optional<MonitorViewModel::RunState> currentState,
        const Persist& persist);

    // Asks for a working folder when a terminal application's launcher has no usable one. Nothing when the
    // question was cancelled or the folder refused (the refusal is shown to the user).
    std::optional<ReadyLauncher> askForWorkingDirectoryIfNeeded(Launcher launcher, const Persist& persist);

    // The launcher's own shell settings layered over the global defaults.
    ShellSettings effectiveShellSettings(const Launcher& launcher) const;

    // The command that opens the launcher's sandboxed shell through the tool in the application bundle.
    QString shellCommandForAppLaunch(const Launcher& launcher, const std::optional<QString>& workingDirectory) const;

    // Opens the sandboxed shell in the terminal and returns the plan it ran.
    TerminalShellLauncher::Plan openSandboxedShell(
        const Launcher& launcher, const std::optional<AppBundle>& app, const std::optional<QString>& workingDirectory);

    // Asks the application's processes to quit and waits up to 8 seconds, forcing them (and waiting 3 more) when
    // allowed. Fails with StopIssue when they do not quit or the bundle has no identifier, with StartFailure when
    // an instance is still running at the end. `done` may run before stop() returns.
    void stop(const Launcher& launcher, bool allowForce, Done done);

    // Refuses applications that cannot run protected, then stops the application and starts it under the
    // sandbox. `done` may run before restartProtected() returns.
    void restartProtected(const Launcher& launcher, bool allowForce, Done done);

    // The pieces that the command-line start shares with the flow.
    AppBundle inspect(const Launcher& launcher) const;
    std::optional<ProtectedStart::Refusal> refusal(const AppBundle& app) const;
    void startSandboxed(const AppBundle& app, const Launcher& launcher) const;

    bool isInProgress(const QUuid& launcherID) const { return m_inFlight.contains(launcherID); }

private:
    void enter(const Launcher& launcher);
    void refuseImpossibleStart(const AppBundle& app, const Launcher& launcher) const;
    void waitForTermination(
        std::vector<pid_t> pids, std::chrono::steady_clock::time_point deadline, std::function<void(bool)> then);
    void finishStop(const Launcher& launcher, const QString& bundleIdentifier, const Done& done);
    bool allTerminated(const std::vector<pid_t>& pids) const;
    CommandLineTool tool() const;

    Services m_services;
    L10n& m_l10n;
    FlowClock m_clock;
    // Launchers whose start or protected restart is under way.
    QSet<QUuid> m_inFlight;
};

} // namespace tesmerin
