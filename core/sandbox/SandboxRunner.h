#pragma once

#include "core/launcher/SandboxProfile.h"
#include "core/proxy/DomainFilterProxy.h"
#include "core/sandbox/AppBundle.h"
#include "core/sandbox/SandboxProcess.h"
#include "core/sandbox/SandboxRun.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tesmerin {

// Variables of a child's environment, by name.
using Environment = QMap<QString, QString>;

// A sandboxed start that did not happen: the executor refused, could not run the program, or never reported.
class SandboxStartError : public std::runtime_error {
public:
    explicit SandboxStartError(const QString& message);
};

// Starts programs under the sandbox executor of the application bundle: renders the profile, writes it to a fresh
// file, prepares a private session folder and the environment every sandboxed process sees.
//
// Environment contract of sandboxed processes (on top of the running program's environment):
//   TESMERIN_SANDBOXED   "1"                                  every start; replaces a caller's value
//   TESMERIN_LAUNCHER    launcher UUID, upper case             starts with a launcher id; replaces
//   TESMERIN_PROFILE     effective profile, compact JSON       every start; a caller's value is kept
//   TESMERIN_DOMAINS     allow-list joined with ","            proxy-aware starts with an active filter; kept
//   TMUX_TMPDIR          session + "/tmux"                     application and shell starts; kept
//   SCREENDIR            session + "/screen"                   application and shell starts; kept
//   TMPDIR               session + "/tmp"                      shell starts only; replaces
//   the proxy variables  "http://127.0.0.1:<port>"            while a proxy runs; replace
// The executor alone also gets TESMERIN_EXEC_STATUS_FD and TESMERIN_SESSION_DIR (see launch()).
class SandboxRunner {
public:
    // The private folder of one run, "/tmp/tesmerin-" and 8 lower-case hexadecimal digits, with the subfolders
    // "tmux", "screen" and "tmp", all owner-only.
    struct SessionDirectory {
        QString path;

        // Creates a fresh folder (never one that exists already); throws FileSystemError.
        static SessionDirectory create();
        // Removes the folder and everything in it without following symbolic links; never fails.
        void remove() const;

        bool operator==(const SessionDirectory&) const = default;
    };

    // The session folder itself ("") and its subfolders, in creation order.
    static inline const QStringList sessionSubfolders{ QString(), QStringLiteral("/tmux"), QStringLiteral("/screen"),
        QStringLiteral("/tmp") };
    // Added after the executable of Electron applications, whose own sandbox cannot start inside ours.
    static inline const QStringList electronFlags{ QStringLiteral("--no-sandbox") };
    // How long a start waits for the executor's report.
    static constexpr std::chrono::milliseconds defaultReportTimeout{ 10'000 };

    // Absent folders default to "Library/Application Support/Tesmerin/profiles" below the current user's home and
    // to that home; an absent executor to the one in the running application's bundle.
    explicit SandboxRunner(const std::optional<QString>& profilesDirectory = std::nullopt,
        const std::optional<QString>& homeDirectory = std::nullopt,
        const std::optional<QString>& executorPath = std::nullopt);

    const QString& profilesDirectory() const { return m_profilesDirectory; }
    const QString& homeDirectory() const { return m_homeDirectory; }
    const QString& executorPath() const { return m_executorPath; }

    std::chrono::milliseconds reportTimeout() const { return m_reportTimeout; }
    void setReportTimeout(std::chrono::milliseconds timeout) { m_reportTimeout = timeout; }

    // "Contents/Helpers/sandbox-exec" of the bundle the running program lies in.
    static QString defaultExecutorPath();

    // The paths no sandboxed program may write, for the running program's own executable.
    static QStringList protectedPaths(const QString& homeDirectory);

    // The application's start: the profile with no proxy port and shared temporary writes, a session folder
    // (removed when the program ends), "--no-sandbox" for Electron applications before the caller's arguments.
    // Throws FileSystemError (profile file, session folder) or SandboxStartError; returns once the program runs.
    std::shared_ptr<SandboxProcess> runInBackground(const AppBundle& app, const SandboxProfile& profile,
        const std::optional<QUuid>& launcherID, const QStringList& arguments = {},
        const std::optional<Environment>& environment = std::nullopt) const;

    // Writes the profile text to "tesmerin-<UUID>.sb" in the profiles folder after deleting every older ".sb"
    // entry there; returns the file's path. Throws FileSystemError.
    QString writeProfile(const QString& text) const;

    // TESMERIN_PROFILE for the profile and, for a non-empty allow-list, TESMERIN_DOMAINS.
    static Environment scopeEnvironment(
        const SandboxProfile& profile, const std::optional<QStringList>& allowedDomains);

    // Adds every entry of `from` whose name `into` lacks: existing values win.
    static void merge(Environment& into, const Environment& from);

    // The child's environment: the running program's, overlaid with `variables`, then TESMERIN_SANDBOXED and,
    // with a launcher id, TESMERIN_LAUNCHER.
    static Environment childEnvironment(const Environment& variables, const std::optional<QUuid>& launcherID);

    // One start of the executor, the building block of every start operation.
    struct Launch {
        QString profilePath;
        QString program;
        QStringList arguments;
        Environment variables; // overlaid onto the running program's environment (childEnvironment)
        std::optional<QUuid> launcherID;
        std::optional<SessionDirectory> session; // removed by the executor when the program ends
        std::optional<QString> workingDirectory;
        // false: own session, output to the null device (outlives a command-line caller).
        // true: own process group in the caller's session, standard streams inherited (a shell on the terminal).
        bool attachToTerminal = false;
    };

    // Starts `executor -f <profile> <program> [arguments…]` and waits for its report (see the executor's status
    // protocol: "ok" once the program runs, "error <message>" when it refuses). Throws SandboxStartError.
    std::shared_ptr<SandboxProcess> launch(const Launch& launch) const;

    // The proxy-aware starts, for a command-line front end. With an allow-list that keeps at least one entry, a
    // DomainFilterProxy is started first (its StartError is thrown), the profile is rendered network-denied with
    // the proxy's port as the one reachable destination, and the proxy variables point the child at it; the
    // proxy stops when the process ends. An allow-list whose entries all normalise to nothing allows no host:
    // the network is denied and no proxy runs. Without an allow-list (absent or empty) the profile's own network
    // policy holds. A failed start stops the proxy and removes the session folder.

    // An application: no session folder and no TMUX_TMPDIR/SCREENDIR; "--no-sandbox" for Electron applications.
    SandboxRun runInBackground(const AppBundle& app, const SandboxProfile& profile,
        const std::optional<QUuid>& launcherID, const std::optional<QStringList>& allowedDomains,
        const QStringList& arguments, const std::optional<Environment>& environment,
        const DomainFilterProxy::DenyHandler& onDeny) const;

    // A shell (or any program) attached to the caller's terminal: its own process group in the caller's session,
    // standard streams inherited. Shared temporary writes are off, TMPDIR lies in the session folder, and the
    // program starts in `workingDirectory` when given.
    SandboxRun runShell(const SandboxProfile& profile, const std::optional<QUuid>& launcherID, const QString& shellPath,
        const QStringList& arguments, const std::optional<QStringList>& allowedDomains,
        const std::optional<QString>& workingDirectory, const std::optional<Environment>& environment,
        const DomainFilterProxy::DenyHandler& onDeny) const;

private:
    QString m_profilesDirectory;
    QString m_homeDirectory;
    QString m_executorPath;
    std::chrono::milliseconds m_reportTimeout = defaultReportTimeout;
};

} // namespace tesmerin
