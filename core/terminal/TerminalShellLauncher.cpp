/*
 * Builds a terminal launch plan for a command line and carries it out. plan() picks the dialect
 * from the bundle identifier and wraps the command in the matching AppleScript for osascript.
 * run() leaves that script aside: it splits the stored command into words and starts a terminal
 * emulator detached through the injected StartDetached. open() is plan() followed by run(), and
 * failures in splitting or starting surface as LaunchError.
 */
#include "core/terminal/TerminalShellLauncher.h"

#include "core/util/ShellQuote.h"
#include "platform/DetachedProcess.h"

namespace tesmerin {

const QString TerminalShellLauncher::iTermBundleID = QStringLiteral("com.googlecode.iterm2");
const QString TerminalShellLauncher::appleTerminalBundleID = QStringLiteral("com.apple.Terminal");

QString TerminalShellLauncher::rawValue(Dialect dialect)
{
    // These two strings are the only ones dialect() accepts, so rawValue() and dialect()
    // round-trip; any other text gives nothing.
    return dialect == Dialect::iTerm ? QStringLiteral("iTerm") : QStringLiteral("appleTerminal");
}

std::optional<TerminalShellLauncher::Dialect> TerminalShellLauncher::dialect(const QString& rawValue)
{
    if (rawValue == QLatin1String("iTerm")) {
        return Dialect::iTerm;
    }
    if (rawValue == QLatin1String("appleTerminal")) {
        return Dialect::appleTerminal;
    }
    return std::nullopt;
}

TerminalShellLauncher::LaunchError::LaunchError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

TerminalShellLauncher::LaunchError TerminalShellLauncher::LaunchError::scriptFailed(const QString& message)
{
    return LaunchError(message);
}

QString TerminalShellLauncher::appleScriptString(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just put in front of each quote. Example: a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString TerminalShellLauncher::terminalScript(const QString& command)
{
    return QStringLiteral("tell application \"Terminal\"\n    activate\n    do script ") + appleScriptString(command)
        + QStringLiteral("\nend tell");
}

QString TerminalShellLauncher::iTermScript(const QString& command)
{
    return QStringLiteral("tell application \"iTerm\"\n    activate\n    set newWindow to (create window with default "
                          "profile)\n    tell current session of newWindow\n        write text ")
        + appleScriptString(command) + QStringLiteral("\n    end tell\nend tell");
}

TerminalShellLauncher::Plan TerminalShellLauncher::plan(
    const std::optional<QString>& bundleIdentifier, const QString& command)
{
    Plan result;
    result.command = command;
    QString script;
    // Only the iTerm identifier selects the iTerm dialect; no identifier or any other one gets
    // Terminal, marked as fallback unless it is Terminal's own identifier.
    if (bundleIdentifier == iTermBundleID) {
        script = iTermScript(command);
        result.dialect = Dialect::iTerm;
    } else {
        script = terminalScript(command);
        result.dialect = Dialect::appleTerminal;
        result.usesFallbackTerminal = bundleIdentifier != appleTerminalBundleID;
    }
    // The whole script is a single argument after -e.
    result.arguments = { QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"), script };
    return result;
}

QStringList TerminalShellLauncher::emulatorArguments(const Plan& plan, const QProcessEnvironment& environment)
{
    const std::optional<QStringList> words = ShellQuote::split(plan.command);
    // A command that cannot be split, or that splits into no words, such as an empty string,
    // leaves nothing to run and is refused.
    if (!words || words->isEmpty()) {
        throw LaunchError::scriptFailed(QStringLiteral("Befehlszeile nicht zerlegbar: ") + plan.command);
    }
    QString emulator = QStringLiteral("x-terminal-emulator");
    // The Terminal dialect always uses x-terminal-emulator; only iTerm looks at TERMINAL, and an
    // empty value counts as unset.
    if (plan.dialect == Dialect::iTerm) {
        const QString named = environment.value(QStringLiteral("TERMINAL"));
        emulator = named.isEmpty() ? QStringLiteral("xterm") : named;
    }
    // The words follow -e as separate arguments rather than as one command string.
    return QStringList{ emulator, QStringLiteral("-e") } + *words;
}

void TerminalShellLauncher::run(
    const Plan& plan, const QProcessEnvironment& environment, const StartDetached& startDetached)
{
    const QStringList arguments = emulatorArguments(plan, environment);
    // A returned reason means the start failed; it becomes the error's message.
    if (const std::optional<QString> failure = startDetached(arguments)) {
        throw LaunchError::scriptFailed(*failure);
    }
}

TerminalShellLauncher::Plan TerminalShellLauncher::open(const std::optional<QString>& bundleIdentifier,
    const QString& command, const QProcessEnvironment& environment, const StartDetached& startDetached)
{
    Plan result = plan(bundleIdentifier, command);
    // If run throws, the plan already built is not returned.
    run(result, environment, startDetached);
    return result;
}

TerminalShellLauncher::StartDetached TerminalShellLauncher::defaultStartDetached()
{
    return &DetachedProcess::start;
}

} // namespace tesmerin
