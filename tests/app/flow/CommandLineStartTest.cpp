/*
 * Tests the headless start. HeadlessRequest::parse decides whether the arguments ask for
 * --run-launcher and with which id, and writeStandardErrorLine writes a message to standard error.
 * runLauncherFromCommandLine looks the launcher up in a LauncherStore and starts it through a
 * LauncherStarter built on FakeStarterServices. A nullopt result means the normal launch goes on;
 * otherwise the result is an exit code, and messages arrive through the callback. The fakes record
 * sandboxed starts and terminal plans, answer the folder panel, and can be set to refuse or fail a
 * start.
 */
#include "app/flow/CommandLineStart.h"

#include "app/l10n/L10n.h"
#include "core/util/FileSystemError.h"
#include "core/util/Uuid.h"
#include "fakes/FakeStarterServices.h"
#include "platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>

#include <unistd.h>

namespace tesmerin {
namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B"));

// The option matches only exactly and as its own argument; the "=" form and other letter cases are
// ignored. The id that follows may be in either case but not in braces, and the first occurrence
// decides. Argument 0 is scanned too. {true, nullopt} means the option was seen but its id was not
// valid.
TEST(CommandLineStartRequest, RecognisesTheOptionAndItsId)
{
    struct Case {
        const char* name;
        QStringList arguments;
        HeadlessRequest expected;
    };
    const std::vector<Case> cases{
        { "no arguments", { "/app/Tesmerin" }, {} },
        { "other arguments", { "/app/Tesmerin", "--verbose", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, {} },
        { "upper-case id", { "/app/Tesmerin", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            { true, kId } },
        { "lower-case id", { "/app/Tesmerin", "--run-launcher", "0f8e2c1a-3b4d-4e5f-8a9b-1c2d3e4f5a6b" },
            { true, kId } },
        { "option last", { "/app/Tesmerin", "--run-launcher" }, { true, std::nullopt } },
        { "not a UUID", { "/app/Tesmerin", "--run-launcher", "code" }, { true, std::nullopt } },
        { "UUID in braces", { "/app/Tesmerin", "--run-launcher", "{0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B}" },
            { true, std::nullopt } },
        { "joined with equals sign", { "/app/Tesmerin", "--run-launcher=0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, {} },
        { "other case of the option", { "/app/Tesmerin", "--Run-Launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            {} },
        { "twice, first id counts",
            { "/app/Tesmerin", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B", "--run-launcher", "x" },
            { true, kId } },
        { "twice, first id invalid",
            { "/app/Tesmerin", "--run-launcher", "x", "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" },
            { true, std::nullopt } },
        { "option as program path", { "--run-launcher", "0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, { true, kId } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeadlessRequest::parse(c.arguments), c.expected);
    }
}

TEST(CommandLineStartStandardError, WritesOneUtf8LineEndedByALineFeed)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The original standard error is saved, and dup2 points fd 2 at the pipe's write end. Both
    // write-end descriptors are closed before reading, so read reaches end-of-file and the loop
    // below ends instead of blocking.
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    writeStandardErrorLine(QStringLiteral("tesmerin: --run-launcher erwartet eine gültige UUID"));
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(pipeFds[1]);
    QByteArray written;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, n);
    }
    ::close(pipeFds[0]);
    // The ü becomes two UTF-8 bytes, and exactly one line feed is appended.
    EXPECT_EQ(written, QByteArray("tesmerin: --run-launcher erwartet eine g\xc3\xbcltige UUID\n"));
}

// The fixture also inherits the fakes, so each case can set refusal, errors and running processes
// directly on it.
class CommandLineStartTest : public ::testing::Test, public test::FakeStarterServices {
public:
    CommandLineStartTest()
    {
        mail = mailLauncher(home.path("Apps"));
        store.add(mail);
    }

    // A program path is put first because argument 0 is parsed too; errors are cleared so each
    // call reports only its own lines.
    std::optional<int> run(const QStringList& arguments)
    {
        errors.clear();
        return runLauncherFromCommandLine(QStringList{ "/app/Tesmerin" } + arguments, starter, store,
            [this](const QString& line) { errors << line; });
    }

    QString mailId() const { return Uuid::toString(mail.id); }

    test::TempHome home;
    UserDefaults defaults{ home.path("defaults.json") };
    L10n l10n{ defaults, [] { return QStringList{ QStringLiteral("en") }; } };
    LauncherStore store{ home.path("launchers") };
    LauncherStarter starter{ services(home.path()), l10n, clock.clock() };
    Launcher mail;
    QStringList errors;
};

TEST_F(CommandLineStartTest, WithoutTheOptionTheNormalLaunchGoesOn)
{
    EXPECT_EQ(run({}), std::nullopt);
    // The "=" form is not recognised, so this also falls through to the normal launch.
    EXPECT_EQ(run({ "--run-launcher=" + mailId() }), std::nullopt);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(sandboxedStarts.empty());
}

TEST_F(CommandLineStartTest, ExitCodesAndMessages)
{
    // This id is not in the store; the expected message shows it in upper case.
    const QString unknown = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-1c2d3e4f5a6b");
    struct Case {
        const char* name;
        QStringList arguments;
        std::function<void(CommandLineStartTest&)> arrange;
        int exitCode;
        QStringList errors;
        size_t starts;
    };
    // Exit code 1 follows a missing or invalid id, an unknown launcher and a failed start. An
    // application already running unprotected and an App-Sandboxed refusal still lead to one
    // sandboxed start.
    const std::vector<Case> cases{
        { "option last", { "--run-launcher" }, nullptr, 1, { "tesmerin: --run-launcher erwartet eine gültige UUID" },
            0 },
        { "not a UUID", { "--run-launcher", "mail" }, nullptr, 1,
            { "tesmerin: --run-launcher erwartet eine gültige UUID" }, 0 },
        { "unknown launcher", { "--run-launcher", unknown }, nullptr, 1,
            { "tesmerin: Launcher nicht gefunden: 0F8E2C1A-3B4D-4E5F-8A9B-1C2D3E4F5A6B" }, 0 },
        { "started", { "--run-launcher", mailId() }, nullptr, 0, {}, 1 },
        { "lower-case id", { "--run-launcher", mailId().toLower() }, nullptr, 0, {}, 1 },
        { "already running unprotected", { "--run-launcher", mailId() },
            [](CommandLineStartTest& t) { t.running.add("org.example.mail", 42); }, 0, {}, 1 },
        { "App-Sandboxed started all the same", { "--run-launcher", mailId() },
            [](CommandLineStartTest& t) { t.refusal = ProtectedStart::Refusal::appSandboxed; }, 0, {}, 1 },
        { "start fails", { "--run-launcher", mailId() },
            [](CommandLineStartTest& t) { t.sandboxedStartError = "the sandbox executor ended without reporting"; }, 1,
            { "tesmerin: Start fehlgeschlagen: the sandbox executor ended without reporting" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, so the fake state is reset before each one.
        running.processes.clear();
        refusal.reset();
        sandboxedStartError.reset();
        sandboxedStarts.clear();
        if (c.arrange) {
            c.arrange(*this);
        }
        EXPECT_EQ(run(c.arguments), c.exitCode);
        EXPECT_EQ(errors, c.errors);
        ASSERT_EQ(sandboxedStarts.size(), c.starts);
        if (c.starts > 0) {
            EXPECT_EQ(sandboxedStarts[0].launcherID, mail.id);
            EXPECT_EQ(sandboxedStarts[0].profile, mail.profile());
        }
    }
}

TEST_F(CommandLineStartTest, AMissingBundleIsAStartFailure)
{
    // With its bundle gone, the launcher fails to start, and some reason must follow the prefix.
    QDir(mail.appPath).removeRecursively();
    EXPECT_EQ(run({ "--run-launcher", mailId() }), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("tesmerin: Start fehlgeschlagen: ")) << errors[0].toStdString();
    EXPECT_GT(errors[0].size(), QStringLiteral("tesmerin: Start fehlgeschlagen: ").size());
}

TEST_F(CommandLineStartTest, TerminalApplicationsOpenTheirShell)
{
    // This refusal leads to the folder panel and a terminal instead of a sandboxed start, which is
    // why no row expects a sandboxed start.
    refusal = ProtectedStart::Refusal::startsShellViaLogin;
    const QString work = home.mkdir("Work");
    struct Case {
        const char* name;
        std::optional<QString> panelAnswer;
        std::function<void(CommandLineStartTest&)> duringPanel;
        std::optional<QString> terminalError;
        int exitCode;
        QStringList errorStarts;
        bool opened;
        bool savedFolder;
    };
    // Cancelling or picking home itself ends with exit code 0 and no terminal. A failed save is
    // reported while the terminal still opens. A terminal that fails gives exit code 1 after the
    // folder was already saved.
    const std::vector<Case> cases{
        { "panel cancelled", std::nullopt, nullptr, std::nullopt, 0, {}, false, false },
        { "folder refused", home.path(), nullptr, std::nullopt, 0, {}, false, false },
        { "folder chosen and saved", work, nullptr, std::nullopt, 0, {}, true, true },
        { "folder not saved, start goes on", work,
            [](CommandLineStartTest& t) {
                // A file in place of the launcher folder makes saving the chosen folder fail while
                // the panel is open.
                QDir(t.home.path("launchers")).removeRecursively();
                t.home.write("launchers", "in the way");
            },
            std::nullopt, 0, { "tesmerin: Arbeitsordner nicht gespeichert: " }, true, false },
        { "terminal fails", work, nullptr, QStringLiteral("no terminal emulator"), 1,
            { "tesmerin: Start fehlgeschlagen: " }, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher folder, or the file left by an earlier row, is removed and mail re-added,
        // so no saved folder carries over.
        QFile::remove(home.path("launchers"));
        QDir(home.path("launchers")).removeRecursively();
        store.add(mail);
        panelAnswer = c.panelAnswer;
        // The row's callback takes the fixture, while the fake calls it with no argument, so this
        // binds it.
        duringPanel = c.duringPanel ? std::function<void()>([&] { c.duringPanel(*this); }) : nullptr;
        terminalError = c.terminalError;
        terminalPlans.clear();

        EXPECT_EQ(run({ "--run-launcher", mailId() }), c.exitCode);
        ASSERT_EQ(errors.size(), c.errorStarts.size());
        for (qsizetype i = 0; i < errors.size(); ++i) {
            EXPECT_TRUE(errors[i].startsWith(c.errorStarts[i])) << errors[i].toStdString();
            EXPECT_GT(errors[i].size(), c.errorStarts[i].size());
        }
        EXPECT_EQ(terminalPlans.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            // The working folder may be passed to --cd quoted or unquoted.
            EXPECT_TRUE(terminalPlans[0].command.endsWith(" --cd " + work)
                || terminalPlans[0].command.endsWith(" --cd '" + work + "'"))
                << terminalPlans[0].command.toStdString();
        }
        std::optional<QString> savedFolder;
        try {
            // store.get throws FileSystemError when launchers is a file; that counts as no folder
            // saved.
            const std::optional<Launcher> stored = store.get(mailId());
            savedFolder = stored && stored->shell ? stored->shell->workingDirectory : std::nullopt;
        } catch (const FileSystemError&) {
            // The case that put a file in place of the launcher folder.
        }
        EXPECT_EQ(savedFolder, c.savedFolder ? std::optional<QString>(work) : std::nullopt);
        EXPECT_TRUE(sandboxedStarts.empty());
    }
}

} // namespace
} // namespace tesmerin
