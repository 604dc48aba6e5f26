#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tesmerin {

// Opens a sandboxed shell's command line in a terminal application. The plan holds the AppleScript that asks
// Terminal or iTerm for a new window running the command; on this system running a plan opens the same command in
// a terminal emulator instead (the Terminal dialect through "x-terminal-emulator", the iTerm dialect through the
// emulator named by TERMINAL, else "xterm"), with the command's words passed as an argument list.
struct TerminalShellLauncher {
    static const QString iTermBundleID;
    static const QString appleTerminalBundleID;

    enum class Dialect { iTerm, appleTerminal };
    static QString rawValue(Dialect dialect);
    static std::optional<Dialect> dialect(const QString& rawValue);

    struct Plan {
        // The osascript command line: program first, the whole script as its last argument.
        QStringList arguments;
        Dialect dialect = Dialect::appleTerminal;
        // True when the bundle identifier named no known terminal, so that Terminal stands in.
        bool usesFallbackTerminal = false;
        // The command line the script carries, kept so that it can be run without a script interpreter.
        QString command;

        bool operator==(const Plan&) const = default;
    };

    // The terminal could not be opened; what() is the reason (it carries no text of its own).
    class LaunchError : public std::runtime_error {
    public:
        static LaunchError scriptFailed(const QString& message);
        const QString& message() const { return m_message; }
        bool operator==(const LaunchError& other) const { return m_message == other.m_message; }

    private:
        explicit LaunchError(const QString& message);
        QString m_message;
    };

    // Starts a program detached; returns the reason when it could not be started.
    using StartDetached = std::function<std::optional<QString>(const QStringList& arguments)>;

    static Plan plan(const std::optional<QString>& bundleIdentifier, const QString& command);
    static QString iTermScript(const QString& command);

    // Opens the plan's command in a terminal emulator and returns once the emulator has been started (it is not
    // waited for). Throws LaunchError when the command is not a plain word list or the emulator cannot start.
    static void run(const Plan& plan, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const StartDetached& startDetached = defaultStartDetached());
    static Plan open(const std::optional<QString>& bundleIdentifier, const QString& command,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const StartDetached& startDetached = defaultStartDetached());

    static StartDetached defaultStartDetached();

private:
    static QString appleScriptString(const QString& text);
    static QString terminalScript(const QString& command);
    // The emulator's command line for a plan: the emulator, "-e", then the command's words.
    static QStringList emulatorArguments(const Plan& plan, const QProcessEnvironment& environment);
};

} // namespace tesmerin
