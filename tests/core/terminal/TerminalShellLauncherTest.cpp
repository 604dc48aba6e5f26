/*
 * Checks how TerminalShellLauncher builds a launch plan for a command line and then starts it.
 * plan picks a dialect from the exact bundle identifier and builds an osascript argument list
 * whose script embeds the command as an AppleScript string. open and run split the command into
 * words and pass them, behind an emulator and -e, to an injected start function. RecordingStart
 * plays that function so the tests can see each argument list and make a start fail.
 */
#include "core/terminal/TerminalShellLauncher.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

using Launcher = TerminalShellLauncher;

// The tests compare whole scripts, so this template must match the launcher's text exactly: 55
// characters before the literal and 9 after.
QString terminalScriptFor(const QString& literal)
{
    return QStringLiteral("tell application \"Terminal\"\n    activate\n    do script ") + literal
        + QStringLiteral("\nend tell");
}

// Here 153 characters with four line breaks come before the literal, and 22 characters with two
// more come after it.
QString iTermScriptFor(const QString& literal)
{
    return QStringLiteral("tell application \"iTerm\"\n"
                          "    activate\n"
                          "    set newWindow to (create window with default profile)\n"
                          "    tell current session of newWindow\n"
                          "        write text ")
        + literal + QStringLiteral("\n    end tell\nend tell");
}

// Each call's argument list is appended to calls and failure is returned, so leaving failure empty
// lets every start succeed.
struct RecordingStart {
    std::vector<QStringList> calls;
    std::optional<QString> failure;

    Launcher::StartDetached function()
    {
        // The lambda captures this, so the RecordingStart must outlive every call made through the
        // returned function.
        return [this](const QStringList& arguments) {
            calls.push_back(arguments);
            return failure;
        };
    }
};

// A null terminal leaves TERMINAL unset, while an empty non-null one sets it to the empty string.
QProcessEnvironment environmentWith(const QString& terminal)
{
    QProcessEnvironment environment;
    if (!terminal.isNull()) {
        environment.insert(QStringLiteral("TERMINAL"), terminal);
    }
    return environment;
}

} // namespace

// Each command is embedded as an AppleScript string: backslashes doubled first, then quotes escaped.
TEST(TerminalShellLauncherTest, EmbedsTheCommandAsAppleScriptString)
{
    // Take the second case, a backslash then a quote: doubling gives two backslashes, and escaping
    // the quote then adds a third. Tabs, newlines and non-ASCII letters pass through, and a null
    // command becomes just two quote characters.
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("echo \"hi\""), QStringLiteral("\"echo \\\"hi\\\"\"") },
        { QStringLiteral("a\\\"b"), QStringLiteral("\"a\\\\\\\"b\"") },
        { QStringLiteral("tesmerin shell 'it'\\''s'"), QStringLiteral("\"tesmerin shell 'it'\\\\''s'\"") },
        { QStringLiteral("tab\there\nline ü"), QStringLiteral("\"tab\there\nline ü\"") },
        { QString(), QStringLiteral("\"\"") },
        { QStringLiteral("\\\\"), QStringLiteral("\"\\\\\\\\\"") },
    };
    for (const auto& [command, literal] : cases) {
        const Launcher::Plan terminal = Launcher::plan(Launcher::appleTerminalBundleID, command);
        EXPECT_EQ(terminal.arguments,
            QStringList({ QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"), terminalScriptFor(literal) }))
            << command.toStdString();
        const Launcher::Plan iTerm = Launcher::plan(Launcher::iTermBundleID, command);
        EXPECT_EQ(iTerm.arguments,
            QStringList({ QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"), iTermScriptFor(literal) }))
            << command.toStdString();
        EXPECT_EQ(Launcher::iTermScript(command), iTermScriptFor(literal));
    }
    // An empty command leaves only the fixed text plus two quotes. For iTerm that is 153 + 2 + 22,
    // with all six line breaks coming from the template; for the fallback Apple Terminal script it
    // is 55 + 2 + 9.
    EXPECT_EQ(Launcher::iTermScript(QString()).size(), 153 + 2 + 22);
    EXPECT_EQ(Launcher::iTermScript(QString()).count(QLatin1Char('\n')), 6);
    EXPECT_EQ(Launcher::plan(std::nullopt, QString()).arguments.last().size(), 55 + 2 + 9);
}

TEST(TerminalShellLauncherTest, ChoosesTheTerminalByExactBundleIdentifier)
{
    struct Case {
        std::optional<QString> identifier;
        Launcher::Dialect dialect;
        bool fallback;
    };
    // Matching is case sensitive: com.apple.terminal still gets the Apple Terminal dialect but as
    // a fallback, and a differently cased iTerm identifier does not select iTerm. Empty and absent
    // identifiers fall back the same way.
    const std::vector<Case> cases = {
        { QStringLiteral("com.googlecode.iterm2"), Launcher::Dialect::iTerm, false },
        { QStringLiteral("com.apple.Terminal"), Launcher::Dialect::appleTerminal, false },
        { QStringLiteral("com.apple.terminal"), Launcher::Dialect::appleTerminal, true },
        { QStringLiteral("com.googlecode.iTerm2"), Launcher::Dialect::appleTerminal, true },
        { QStringLiteral("net.kovidgoyal.kitty"), Launcher::Dialect::appleTerminal, true },
        { QString(), Launcher::Dialect::appleTerminal, true },
        { std::nullopt, Launcher::Dialect::appleTerminal, true },
    };
    for (const Case& c : cases) {
        const Launcher::Plan plan = Launcher::plan(c.identifier, QStringLiteral("tesmerin shell 'x'"));
        EXPECT_EQ(plan.dialect, c.dialect) << c.identifier.value_or("<absent>").toStdString();
        EXPECT_EQ(plan.usesFallbackTerminal, c.fallback) << c.identifier.value_or("<absent>").toStdString();
        EXPECT_EQ(plan.arguments.size(), 3);
        EXPECT_EQ(plan.arguments.last(),
            c.dialect == Launcher::Dialect::iTerm ? iTermScriptFor(QStringLiteral("\"tesmerin shell 'x'\""))
                                                  : terminalScriptFor(QStringLiteral("\"tesmerin shell 'x'\"")));
    }
}

TEST(TerminalShellLauncherTest, DialectRawValues)
{
    // The two spellings convert both ways; parsing is case sensitive, and an empty or unknown name
    // yields no dialect.
    EXPECT_EQ(Launcher::rawValue(Launcher::Dialect::iTerm), QStringLiteral("iTerm"));
    EXPECT_EQ(Launcher::rawValue(Launcher::Dialect::appleTerminal), QStringLiteral("appleTerminal"));
    EXPECT_EQ(Launcher::dialect(QStringLiteral("iTerm")), Launcher::Dialect::iTerm);
    EXPECT_EQ(Launcher::dialect(QStringLiteral("appleTerminal")), Launcher::Dialect::appleTerminal);
    EXPECT_EQ(Launcher::dialect(QStringLiteral("iterm")), std::nullopt);
    EXPECT_EQ(Launcher::dialect(QString()), std::nullopt);
}

// Running opens the command's words in an emulator as an argument list: no shell ever reads the command.
TEST(TerminalShellLauncherTest, RunPassesTheWordsToTheEmulator)
{
    struct Case {
        std::optional<QString> identifier;
        QString terminal;
        QStringList emulator;
    };
    // The emulator follows the dialect. With Apple Terminal, including the fallback for no
    // identifier, x-terminal-emulator is used even when TERMINAL is set. With iTerm, TERMINAL is
    // used, or xterm when it is unset or empty.
    const std::vector<Case> cases = {
        { Launcher::appleTerminalBundleID, QStringLiteral("kitty"), { "x-terminal-emulator", "-e" } },
        { std::nullopt, QString(), { "x-terminal-emulator", "-e" } },
        { Launcher::iTermBundleID, QStringLiteral("/usr/bin/konsole"), { "/usr/bin/konsole", "-e" } },
        { Launcher::iTermBundleID, QString(), { "xterm", "-e" } },
        { Launcher::iTermBundleID, QStringLiteral(""), { "xterm", "-e" } },
    };
    // Quoted pieces read back as single words, so it's; $(id) and the backticked path reach the
    // emulator as plain text.
    const QString command = QStringLiteral("'/Apps/My App.app/Contents/Helpers/tesmerin' shell 'it'\\''s; $(id)' "
                                           "--cd '/tmp/a`b`'");
    const QStringList words
        = { "/Apps/My App.app/Contents/Helpers/tesmerin", "shell", "it's; $(id)", "--cd", "/tmp/a`b`" };
    for (const Case& c : cases) {
        RecordingStart start;
        const Launcher::Plan plan
            = Launcher::open(c.identifier, command, environmentWith(c.terminal), start.function());
        // open returns the same plan that plan builds for these inputs and calls start exactly
        // once.
        EXPECT_EQ(plan, Launcher::plan(c.identifier, command));
        ASSERT_EQ(start.calls.size(), 1u);
        EXPECT_EQ(start.calls.front(), c.emulator + words);
    }
}

TEST(TerminalShellLauncherTest, FailuresBecomeScriptFailed)
{
    RecordingStart failing;
    failing.failure = QStringLiteral("x-terminal-emulator: No such file or directory");
    // The start's failure text becomes the message of a scriptFailed error, and what() returns it
    // unchanged.
    const Launcher::Plan plan = Launcher::plan(std::nullopt, QStringLiteral("tesmerin shell 'code'"));
    try {
        Launcher::run(plan, QProcessEnvironment(), failing.function());
        FAIL() << "run succeeded";
    } catch (const Launcher::LaunchError& error) {
        EXPECT_EQ(error, Launcher::LaunchError::scriptFailed(*failing.failure));
        EXPECT_STREQ(error.what(), "x-terminal-emulator: No such file or directory");
    }

    // A command holding anything the shell would interpret is never started.
    for (const QString& command : { QStringLiteral("tesmerin shell code; rm -rf ~"), QStringLiteral("tesmerin $X"),
             QStringLiteral(""), QStringLiteral("tesmerin shell 'open") }) {
        RecordingStart start;
        EXPECT_THROW(
            Launcher::run(Launcher::plan(Launcher::iTermBundleID, command), QProcessEnvironment(), start.function()),
            Launcher::LaunchError)
            << command.toStdString();
        // Each refused command, the empty one included, throws before start is reached, so nothing
        // is recorded.
        EXPECT_TRUE(start.calls.empty());
    }
}
