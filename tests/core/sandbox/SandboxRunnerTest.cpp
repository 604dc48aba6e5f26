/*
 * Exercises SandboxRunner by starting app bundles whose shell program, and the executor at
 * kFakeExecutor, write their arguments, environment and open descriptors to files under a
 * temporary home. parseRecord turns those files back into Record values that each test compares
 * with what it expects. The fixture builds the bundles, creates runners rooted in the temporary
 * home and adds the variables that switch recording on. Cases that run in a loop delete
 * program.txt first, so programRecord waits for the current run's record. ScopedVariable changes
 * this process's own environment for one case, because the runner passes that environment on.
 */
#include "core/sandbox/SandboxRunner.h"
#include "core/sandbox/ProfileRenderer.h"
#include "core/util/FileSystemError.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

using tesmerin::AppBundle;
using tesmerin::Environment;
using tesmerin::NetworkPolicy;
using tesmerin::SandboxProcess;
using tesmerin::SandboxProfile;
using tesmerin::SandboxRunner;
using tesmerin::SandboxStartError;
using tesmerin::test::TempHome;
using tesmerin::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The executor path is fixed at build time; runner() uses it by default, and ArgumentOrder checks
// that it arrives as argv[0].
const QString kFakeExecutor = QStringLiteral(TESMERIN_FAKE_SANDBOX_EXEC);
// A session folder name is "/tmp/tesmerin-" plus exactly eight lowercase hex digits, for example
// /tmp/tesmerin-0a1b2c3d; an uppercase digit or a ninth digit fails the match.
const QRegularExpression kSessionPattern(QStringLiteral("^/tmp/tesmerin-[0-9a-f]{8}$"));

// What the stand-in executor (or the fixture program) recorded: its arguments, environment and descriptors.
struct Record {
    // Stays 0 when the text has no "pid:" section, which is the case for the program's record.
    pid_t pid = 0;
    // Filled from both "argv:" (executor) and "args:" (program script), so one parser reads both
    // writers' files.
    QStringList argv;
    Environment env;
    // Entry names from /proc/<pid>/fd, kept as strings such as "3", so tests compare with text,
    // not numbers.
    QStringList fds;
};

// A header line switches the current section and every later line is appended to it; lines before
// the first header are dropped, and empty lines are skipped, so an empty or missing file yields a
// default Record.
Record parseRecord(const QByteArray& text)
{
    Record record;
    QString section;
    for (const QString& line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts)) {
        if (line == "pid:" || line == "argv:" || line == "env:" || line == "fds:" || line == "args:") {
            section = line;
        } else if (section == "pid:") {
            // toInt gives 0 for a line that is not a number.
            record.pid = line.toInt();
        } else if (section == "argv:" || section == "args:") {
            record.argv << line;
        } else if (section == "env:") {
            // Splits at the first '=', so "A=b=c" stores key A with value "b=c"; a line without
            // '=' gives -1, and left(-1) and mid(0) both return the whole line as key and value.
            const qsizetype equals = line.indexOf('=');
            record.env.insert(line.left(equals), line.mid(equals + 1));
        } else if (section == "fds:") {
            record.fds << line;
        }
    }
    return record;
}

// Sets an environment variable of this process for one scope (the runner passes its own environment on).
class ScopedVariable {
public:
    // The previous value is saved before it is overwritten; a variable that was unset leaves m_old
    // empty, so the destructor unsets it instead of setting it to an empty string.
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        if (m_old) {
            ::setenv(m_name, m_old->constData(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<QByteArray> m_old;
};

class SandboxRunnerTest : public ::testing::Test {
protected:
    // Every test writes into the temporary home, so an invalid home stops the test before anything
    // runs.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // A bundle whose program records its arguments and environment into $APP_RECORD, then sleeps for
    // $APP_SLEEP seconds when that is set.
    AppBundle makeBundle(const QString& name, bool electronFolder = false, bool electronFile = false)
    {
        // The bundle lives under Bundles/ in the home; Info.plist names the executable through
        // CFBundleExecutable, which has the same name as the bundle.
        const QString bundle = "Bundles/" + name + ".app";
        home.write(bundle + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleExecutable</key><string>"
                + name.toUtf8() + "</string></dict></plist>\n");
        // The script writes to $APP_RECORD.part and then renames it, so a reader polling for the
        // final name never sees a half-written record. With APP_SLEEP set, exec replaces the shell
        // with sleep and the pid stays the same; otherwise it exits with 7.
        const QString program = home.write(bundle + "/Contents/MacOS/" + name,
            "#!/bin/sh\n"
            "{ echo args:; for a in \"$@\"; do echo \"$a\"; done; echo env:; env; "
            "echo fds:; ls /proc/$$/fd; } > \"$APP_RECORD.part\"\n"
            "mv \"$APP_RECORD.part\" \"$APP_RECORD\"\n"
            "[ -n \"$APP_SLEEP\" ] && exec sleep \"$APP_SLEEP\"\n"
            "exit 7\n");
        // Owner-only read, write and execute, so the executor can run the script.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Electron detection is tested in two forms: the framework as a folder here and as a plain
        // file below; ArgumentOrder expects --no-sandbox in both.
        if (electronFolder) {
            home.mkdir(bundle + "/Contents/Frameworks/Electron Framework.framework");
        }
        if (electronFile) {
            home.write(bundle + "/Contents/Frameworks/Electron Framework.framework", "");
        }
        return AppBundle(home.path(bundle));
    }

    SandboxRunner runner(const QString& executor = kFakeExecutor) const
    {
        // Profiles folder, home and executor all lie inside the temporary home, so a run never
        // touches the real home.
        return SandboxRunner(home.path("profiles"), home.path(), executor);
    }

    // The caller's environment that makes the stand-in and the program record what they got.
    Environment recording(Environment extra = {}) const
    {
        // The recording keys are inserted after the caller's entries, so they replace any caller
        // values with the same names.
        extra.insert("FAKE_EXEC_RECORD", home.path("executor.txt"));
        extra.insert("APP_RECORD", home.path("program.txt"));
        return extra;
    }

    // Reads without waiting; tests call it only after runInBackground or launch has returned, when
    // the executor's record is already there.
    Record executorRecord() const { return parseRecord(home.read("executor.txt")); }

    Record programRecord() const
    {
        // The program can still be running after the start returns, so this waits for the renamed
        // file. EXPECT instead of ASSERT lets the test go on; a missing file then parses to an
        // empty Record.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(home.path("program.txt")); }));
        return parseRecord(home.read("program.txt"));
    }

    QStringList profileFiles() const
    {
        // Files only, sorted by name, so list comparisons do not depend on directory order, and
        // folders such as folder.sb are not listed.
        return QDir(home.path("profiles")).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    TempHome home;
};

} // namespace

TEST_F(SandboxRunnerTest, EnvironmentContract)
{
    // The UUID is parsed from lowercase text, yet the expected TESMERIN_LAUNCHER is the uppercase
    // text, so the runner must write the launcher in uppercase.
    const QString launcherText = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const QUuid launcher = QUuid::fromString(launcherText.toLower());
    // Used as the default for value(), so a missing variable differs from any real value,
    // including an empty one.
    const QString absent = "<absent>";
    const struct {
        const char* name;
        std::optional<Environment> caller;
        std::optional<QUuid> launcherID;
        std::vector<std::pair<const char*, const char*>> inherited;
        // Only the keys listed here are checked; the cases say nothing about any other variable.
        Environment expected; // "$SESSION" stands for the session folder
    } cases[] = {
        { "plain start with a launcher", std::nullopt, launcher, {},
            { { "TESMERIN_SANDBOXED", "1" }, { "TESMERIN_LAUNCHER", launcherText },
                { "TESMERIN_PROFILE",
                    R"({"blockedPaths":["~\/.ssh"],"networkPolicy":"denied","readPaths":["~\/Docs"],)"
                    R"("writePaths":["\/tmp\/out"]})" },
                { "TESMERIN_DOMAINS", absent }, { "TMUX_TMPDIR", "$SESSION/tmux" }, { "SCREENDIR", "$SESSION/screen" },
                { "TESMERIN_SESSION_DIR", "$SESSION" }, { "TESMERIN_EXEC_STATUS_FD", "3" } } },
        { "caller's multiplexer folders and scope are kept",
            Environment{ { "TMUX_TMPDIR", "/mine/tmux" }, { "SCREENDIR", "/mine/screen" }, { "TESMERIN_PROFILE", "{}" },
                { "TESMERIN_DOMAINS", "example.com" } },
            launcher, {},
            { { "TMUX_TMPDIR", "/mine/tmux" }, { "SCREENDIR", "/mine/screen" }, { "TESMERIN_PROFILE", "{}" },
                { "TESMERIN_DOMAINS", "example.com" } } },
        { "caller cannot unmark the sandbox or change the launcher",
            Environment{ { "TESMERIN_SANDBOXED", "0" }, { "TESMERIN_LAUNCHER", "other" } }, launcher, {},
            { { "TESMERIN_SANDBOXED", "1" }, { "TESMERIN_LAUNCHER", launcherText } } },
        { "without a launcher the caller's value passes", Environment{ { "TESMERIN_LAUNCHER", "given" } }, std::nullopt,
            {}, { { "TESMERIN_LAUNCHER", "given" } } },
        { "without a launcher nothing is invented", std::nullopt, std::nullopt, {},
            { { "TESMERIN_LAUNCHER", absent } } },
        { "without a launcher an inherited value passes", std::nullopt, std::nullopt,
            { { "TESMERIN_LAUNCHER", "inherited" } }, { { "TESMERIN_LAUNCHER", "inherited" } } },
        { "caller overrides inherited variables", Environment{ { "RUNNER_TEST_VALUE", "caller" } }, std::nullopt,
            { { "RUNNER_TEST_VALUE", "inherited" }, { "RUNNER_TEST_OTHER", "kept" }, { "TMUX_TMPDIR", "/inherited" } },
            { { "RUNNER_TEST_VALUE", "caller" }, { "RUNNER_TEST_OTHER", "kept" },
                { "TMUX_TMPDIR", "$SESSION/tmux" } } },
        { "stale executor variables are replaced", Environment{ { "TESMERIN_EXEC_STATUS_FD", "99" } }, std::nullopt,
            { { "TESMERIN_SESSION_DIR", "/tmp/tesmerin-deadbeef" } },
            { { "TESMERIN_SESSION_DIR", "$SESSION" }, { "TESMERIN_EXEC_STATUS_FD", "3" } } },
    };
    // These fields yield the JSON expected in the first case: keys in name order, slashes escaped
    // as "\/".
    SandboxProfile profile;
    profile.readPaths = { "~/Docs" };
    profile.writePaths = { "/tmp/out" };
    profile.blockedPaths = { "~/.ssh" };
    profile.networkPolicy = NetworkPolicy::denied;
    const AppBundle app = makeBundle("Recorder");
    for (const auto& c : cases) {
        // unique_ptrs end with each iteration, so every inherited variable is restored before the
        // next case.
        std::vector<std::unique_ptr<ScopedVariable>> inherited;
        for (const auto& [name, value] : c.inherited) {
            inherited.push_back(std::make_unique<ScopedVariable>(name, value));
        }
        // An absent caller environment becomes an empty one; either way, the recording keys are
        // added.
        Environment caller = recording(c.caller.value_or(Environment()));
        // Without this, programRecord could return the previous case's file immediately.
        QFile::remove(home.path("program.txt"));
        const auto process = runner().runInBackground(app, profile, c.launcherID, {}, caller);
        ASSERT_TRUE(process->waitForFinished(5s)) << c.name;
        const Record executor = executorRecord();
        // The session folder is read from the executor's record, because each run creates a new
        // one.
        const QString session = executor.env.value("TESMERIN_SESSION_DIR");
        EXPECT_TRUE(kSessionPattern.match(session).hasMatch()) << c.name << ": " << session.toStdString();
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            QString expected = it.value();
            // Turns "$SESSION/tmux" into, for example, "/tmp/tesmerin-0a1b2c3d/tmux" before
            // comparing.
            expected.replace("$SESSION", session);
            EXPECT_EQ(executor.env.value(it.key(), absent), expected) << c.name << ": " << it.key().toStdString();
        }
        // The program sees the same contract, without the executor's own two variables.
        const Record program = programRecord();
        // The sandbox marker must reach the program in every case, including those where the
        // caller set it to "0".
        EXPECT_EQ(program.env.value("TESMERIN_SANDBOXED"), "1") << c.name;
        // The status descriptor variable is meant only for the executor and must not reach the
        // program.
        EXPECT_FALSE(program.env.contains("TESMERIN_EXEC_STATUS_FD")) << c.name;
        // The program gets the same multiplexer folder as the executor, whether it comes from the
        // caller or from the session.
        EXPECT_EQ(program.env.value("TMUX_TMPDIR"), executor.env.value("TMUX_TMPDIR")) << c.name;
    }
}

TEST_F(SandboxRunnerTest, ArgumentOrder)
{
    // The executor's argv is: executor path, "-f", profile file, program binary, then
    // "--no-sandbox" for Electron bundles ahead of the caller's arguments.
    const struct {
        const char* name;
        bool electronFolder;
        bool electronFile;
        QStringList arguments;
        QStringList expectedTail;
    } cases[] = {
        { "Plain", false, false, {}, {} },
        { "WithArgs", false, false, { "--flag", "two words" }, { "--flag", "two words" } },
        { "ElectronDir", true, false, { "--inspect" }, { "--no-sandbox", "--inspect" } },
        { "ElectronFile", false, true, {}, { "--no-sandbox" } },
    };
    for (const auto& c : cases) {
        const AppBundle app = makeBundle(c.name, c.electronFolder, c.electronFile);
        const auto process = runner().runInBackground(app, SandboxProfile{}, std::nullopt, c.arguments, recording());
        ASSERT_TRUE(process->waitForFinished(5s));
        // 7 is the script's own exit status, passed back through the executor.
        EXPECT_EQ(process->exitCode(), 7) << "the executor passes the program's exit status on";
        const QStringList argv = executorRecord().argv;
        // Checked before argv[0] to argv[3] are indexed, so a short argv cannot read past the end.
        ASSERT_GE(argv.size(), 4) << c.name;
        EXPECT_EQ(argv[0], kFakeExecutor);
        EXPECT_EQ(argv[1], "-f");
        // Only the folder is checked, because the profile file name changes with every run.
        EXPECT_EQ(QFileInfo(argv[2]).absolutePath(), home.path("profiles"));
        EXPECT_EQ(argv[3], app.bundleURL + "/Contents/MacOS/" + c.name);
        EXPECT_EQ(argv.mid(4), c.expectedTail) << c.name;
        EXPECT_EQ(programRecord().argv, c.expectedTail) << c.name;
        // Deleted so the next case waits for its own program record.
        QFile::remove(home.path("program.txt"));
    }
}

TEST_F(SandboxRunnerTest, ProfileFilesRotate)
{
    // Only lowercase ".sb" entries are rotated away: CAPS.SB and notes.txt must survive, while
    // old.sb and even the folder folder.sb go.
    home.write("profiles/notes.txt", "keep");
    home.write("profiles/CAPS.SB", "keep");
    home.write("profiles/old.sb", "stale");
    home.write("outside/precious.txt", "keep");
    home.mkdir("profiles/folder.sb");
    // A link inside folder.sb points outside; deleting the folder must remove the link without
    // touching its target.
    QFile::link(home.path("outside"), home.path("profiles/folder.sb/link"));

    const SandboxRunner sandbox = runner();
    const QString first = sandbox.writeProfile("first\n");
    const QString second = sandbox.writeProfile("(version 1)\nzweite Fassung \u00e4\n");

    // Each writeProfile also removes the profile written by the previous call.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(QFileInfo(second).absolutePath(), home.path("profiles"));
    // New names are "tesmerin-", then an uppercase UUID, then ".sb".
    EXPECT_TRUE(QRegularExpression("^tesmerin-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.sb$")
                    .match(QFileInfo(second).fileName())
                    .hasMatch());
    // The bytes are compared as UTF-8: ä is stored as c3 a4.
    EXPECT_EQ(home.read("profiles/" + QFileInfo(second).fileName()), "(version 1)\nzweite Fassung \xc3\xa4\n");
    EXPECT_EQ(profileFiles(), (QStringList{ "CAPS.SB", "notes.txt", QFileInfo(second).fileName() }));
    EXPECT_FALSE(QFileInfo::exists(home.path("profiles/folder.sb")));
    EXPECT_EQ(home.read("outside/precious.txt"), "keep") << "links inside a deleted entry are not followed";
}

TEST_F(SandboxRunnerTest, StartWritesTheRenderedProfileAndLeavesOnlyItsFile)
{
    const AppBundle app = makeBundle("Recorder");
    SandboxProfile profile;
    profile.writePaths = { "~/Work" };
    profile.networkPolicy = NetworkPolicy::denied;
    const SandboxRunner sandbox = runner();
    // Two runs with one runner: the second must remove the first run's profile file.
    sandbox.runInBackground(app, SandboxProfile{}, std::nullopt, {}, recording())->waitForFinished(5s);
    sandbox.runInBackground(app, profile, std::nullopt, {}, recording())->waitForFinished(5s);

    // argv[2] is the profile path the second run handed to the executor.
    const QString used = executorRecord().argv.value(2);
    EXPECT_EQ(profileFiles(), QStringList{ QFileInfo(used).fileName() });
    // The file must match what ProfileRenderer produces for this profile, the home and the
    // runner's protected paths.
    const QString expected = tesmerin::ProfileRenderer().render(
        profile, home.path(), std::nullopt, SandboxRunner::protectedPaths(home.path()), true);
    EXPECT_EQ(QString::fromUtf8(home.read("profiles/" + QFileInfo(used).fileName())), expected);
}

TEST_F(SandboxRunnerTest, SessionFolderLivesUntilTheProgramEnds)
{
    const AppBundle app = makeBundle("Sleeper");
    // APP_SLEEP keeps the program alive for 30 seconds, so the session folder can be inspected
    // while it runs.
    const auto process
        = runner().runInBackground(app, SandboxProfile{}, std::nullopt, {}, recording({ { "APP_SLEEP", "30" } }));
    const QString session = executorRecord().env.value("TESMERIN_SESSION_DIR");
    ASSERT_TRUE(kSessionPattern.match(session).hasMatch());
    // Waits until the program has started, so the checks below see a running process.
    programRecord();
    EXPECT_TRUE(process->isRunning());
    for (const QString& subfolder : SandboxRunner::sessionSubfolders) {
        const QFileInfo info(session + subfolder);
        EXPECT_TRUE(info.isDir()) << subfolder.toStdString();
        // The 0x7777 mask keeps the owner, user, group and other flags, so equality means that
        // group and others get nothing.
        EXPECT_EQ(int(info.permissions() & 0x7777),
            int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                | QFile::ExeUser));
    }
    // Detached: its own session, so it outlives a command-line caller and its terminal.
    EXPECT_EQ(::getsid(process->pid()), process->pid());

    // The test expects a running process to report that it was signalled.
    EXPECT_TRUE(process->signal(SIGTERM, true));
    ASSERT_TRUE(process->waitForFinished(5s));
    EXPECT_FALSE(process->signal(SIGTERM)) << "an ended process is never signalled";
    // The session folder is removed once the program ends, which may happen a little later, so the
    // test polls for it.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(session); }));
}

TEST_F(SandboxRunnerTest, FailedStartsAreReported)
{
    const struct {
        const char* name;
        // FAKE_EXEC_MODE chooses the executor's behaviour: refuse, stay silent, answer with text
        // it cannot read, hang, or succeed.
        const char* mode;
        bool removeProgram;
        // Compared as a prefix, because text such as the program path may follow "cannot execute
        // ".
        QString message;
    } cases[] = {
        { "executor refuses the profile", "refuse", false,
            QString::fromUtf8("Start in der Sandbox abgelehnt: unsupported rule: (deny everything)") },
        { "executor ends without a word", "silent", false,
            QString::fromUtf8("Die Sandbox-Ausführung hat sich ohne Rückmeldung beendet") },
        { "executor says something else", "garbled", false,
            QString::fromUtf8("Unverständliche Rückmeldung der Sandbox-Ausführung: maybe") },
        { "executor never reports", "hang", false,
            QString::fromUtf8("Die Sandbox-Ausführung hat sich nicht rechtzeitig gemeldet") },
        { "program is missing", "ok", true, QString::fromUtf8("Start in der Sandbox abgelehnt: cannot execute ") },
    };
    for (const auto& c : cases) {
        const AppBundle app = makeBundle("Failing");
        if (c.removeProgram) {
            QFile::remove(app.binaryPath());
        }
        SandboxRunner sandbox = runner();
        // A short timeout lets the "hang" case fail within about 300 ms; the check against 3 s
        // below also guards against a start that blocks.
        sandbox.setReportTimeout(300ms);
        const auto started = std::chrono::steady_clock::now();
        try {
            sandbox.runInBackground(
                app, SandboxProfile{}, std::nullopt, {}, recording({ { "FAKE_EXEC_MODE", c.mode } }));
            ADD_FAILURE() << c.name << ": the start was reported as successful";
        } catch (const SandboxStartError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(c.message)) << c.name << ": " << error.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
        // The executor still records its environment in every failure, which shows that a session
        // folder was made and then removed.
        const QString session = executorRecord().env.value("TESMERIN_SESSION_DIR");
        EXPECT_TRUE(kSessionPattern.match(session).hasMatch()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(session)) << c.name << ": the unused session folder is removed";
        // Exactly one profile file is left after a failed start.
        EXPECT_EQ(profileFiles().size(), 1) << c.name << ": the profile file stays";
    }
}

TEST_F(SandboxRunnerTest, HungExecutorIsKilled)
{
    SandboxRunner sandbox = runner();
    sandbox.setReportTimeout(200ms);
    SandboxRunner::Launch start;
    start.profilePath = sandbox.writeProfile("(version 1)\n");
    // /bin/true never runs, because the executor hangs before it reports.
    start.program = "/bin/true";
    start.variables = recording({ { "FAKE_EXEC_MODE", "hang" } });
    EXPECT_THROW(sandbox.launch(start), SandboxStartError);
    // This pid comes from the executor's own "pid:" section.
    const pid_t executor = executorRecord().pid;
    ASSERT_GT(executor, 0);
    // Killed and collected: the pid names no process any more.
    EXPECT_TRUE(waitUntil([&] { return ::kill(executor, 0) != 0 && errno == ESRCH; }));
}

// A missing executor is reported with its path, and no program runs.
TEST_F(SandboxRunnerTest, MissingExecutorFailsBeforeAnythingStarts)
{
    const AppBundle app = makeBundle("Recorder");
    try {
        runner(home.path("no/such/sandbox-exec")).runInBackground(app, SandboxProfile{}, std::nullopt, {}, recording());
        ADD_FAILURE() << "the start was reported as successful";
    } catch (const SandboxStartError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
            QString::fromUtf8("Die Sandbox-Ausführung fehlt: ") + home.path("no/such/sandbox-exec"));
    }
    EXPECT_FALSE(QFile::exists(home.path("program.txt")));
}

TEST_F(SandboxRunnerTest, UnwritableProfilesFolderIsAFileSystemError)
{
    // A plain file at the profiles path means no profile can be written there; the result is a
    // FileSystemError instead of a SandboxStartError, and the executor is never started.
    home.write("profiles", "a file where the folder should be");
    const AppBundle app = makeBundle("Recorder");
    EXPECT_THROW(
        runner().runInBackground(app, SandboxProfile{}, std::nullopt, {}, recording()), tesmerin::FileSystemError);
    EXPECT_FALSE(QFile::exists(home.path("executor.txt")));
}

TEST_F(SandboxRunnerTest, LaunchAttachedToTheTerminalInAWorkingFolder)
{
    const AppBundle app = makeBundle("Recorder");
    home.mkdir("work dir");
    // A descriptor of ours without close-on-exec must not reach the executor.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);

    const SandboxRunner sandbox = runner();
    SandboxRunner::Launch start;
    start.profilePath = sandbox.writeProfile("(version 1)\n");
    start.program = app.binaryPath();
    start.arguments = { "-l" };
    start.variables = recording({ { "APP_SLEEP", "30" } });
    start.workingDirectory = home.path("work dir");
    start.attachToTerminal = true;
    // With attachToTerminal set and no session folder, launch uses the caller's working folder and
    // process group setup.
    const auto process = sandbox.launch(start);
    ::close(leaked);

    const Record executor = executorRecord();
    // The Launch sets no session folder, so the runner adds none.
    EXPECT_FALSE(executor.env.contains("TESMERIN_SESSION_DIR")) << "no session folder was given";
    EXPECT_FALSE(executor.fds.contains("57"));
    // Descriptor 3 matches TESMERIN_EXEC_STATUS_FD=3 in EnvironmentContract.
    EXPECT_TRUE(executor.fds.contains("3")) << "the status pipe";
    // The shell sets PWD to its starting folder, which shows that workingDirectory was applied.
    EXPECT_EQ(programRecord().env.value("PWD"), home.path("work dir"));
    EXPECT_EQ(::getpgid(process->pid()), process->pid()) << "own process group, for the terminal's foreground";
    EXPECT_EQ(::getsid(process->pid()), ::getsid(0)) << "still in the caller's session";
    process->signal(SIGKILL, true);
    EXPECT_TRUE(process->waitForFinished(5s));
    // The record shows the process ended because of SIGKILL, not with an exit status.
    EXPECT_EQ(process->terminationSignal(), SIGKILL);
}

TEST_F(SandboxRunnerTest, SessionDirectoryIsPrivateAndRemovedWithoutFollowingLinks)
{
    // A umask of 0277 would strip the owner's write and execute bits, so create must set the 0700
    // modes explicitly.
    const mode_t oldMask = ::umask(0277);
    const SandboxRunner::SessionDirectory session = SandboxRunner::SessionDirectory::create();
    ::umask(oldMask);
    ASSERT_TRUE(kSessionPattern.match(session.path).hasMatch());
    for (const QString& subfolder : SandboxRunner::sessionSubfolders) {
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(session.path + subfolder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << subfolder.toStdString();
    }
    const SandboxRunner::SessionDirectory second = SandboxRunner::SessionDirectory::create();
    // Two creations must give different paths; the second is removed at once.
    EXPECT_NE(second, session) << "every run gets a fresh folder";
    second.remove();

    home.write("outside/keep.txt", "precious");
    // Links to a folder and a file outside, placed inside the session, must be deleted without
    // their targets being followed.
    QFile::link(home.path("outside"), session.path + "/tmp/escape");
    QFile::link(home.path("outside/keep.txt"), session.path + "/tmux/file-link");
    QDir().mkpath(session.path + "/tmp/a/b/c");
    session.remove();
    EXPECT_FALSE(QFileInfo::exists(session.path));
    EXPECT_EQ(home.read("outside/keep.txt"), "precious");

    // A session folder swapped for a link: only the link goes.
    const SandboxRunner::SessionDirectory swapped = SandboxRunner::SessionDirectory::create();
    // The session folder is replaced by a link to the outside folder; remove must delete only the
    // link.
    QDir(swapped.path).removeRecursively();
    QFile::link(home.path("outside"), swapped.path);
    swapped.remove();
    // A result that is not a link means the link is gone while keep.txt stays.
    EXPECT_FALSE(QFileInfo(swapped.path).isSymLink());
    EXPECT_EQ(home.read("outside/keep.txt"), "precious");
}

// TESMERIN_PROFILE is always set; TESMERIN_DOMAINS only for a non-empty list. The last case shows
// the leading space of " B.org" trimmed and the empty entry leaving a trailing comma.
TEST_F(SandboxRunnerTest, ScopeEnvironmentAndMerge)
{
    SandboxProfile profile;
    profile.readPaths = { "/a" };
    const QString json = R"({"blockedPaths":[],"networkPolicy":"unrestricted","readPaths":["\/a"],"writePaths":[]})";
    const struct {
        std::optional<QStringList> domains;
        Environment expected;
    } cases[] = {
        { std::nullopt, { { "TESMERIN_PROFILE", json } } },
        { QStringList{}, { { "TESMERIN_PROFILE", json } } },
        { QStringList{ "example.com" }, { { "TESMERIN_PROFILE", json }, { "TESMERIN_DOMAINS", "example.com" } } },
        { QStringList{ "a.com", " B.org", "" },
            { { "TESMERIN_PROFILE", json }, { "TESMERIN_DOMAINS", "a.com, B.org," } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SandboxRunner::scopeEnvironment(profile, c.domains), c.expected);
    }

    // merge keeps every existing key, even one with an empty value, and adds only keys that are
    // missing: A and B stay, C is added.
    Environment into{ { "A", "mine" }, { "B", "" } };
    SandboxRunner::merge(into, { { "A", "theirs" }, { "B", "theirs" }, { "C", "new" } });
    EXPECT_EQ(into, (Environment{ { "A", "mine" }, { "B", "" }, { "C", "new" } }));
}

TEST_F(SandboxRunnerTest, DefaultsFollowTheHomeAndTheBundle)
{
    // A default-constructed runner takes the real home and the executor from the application's
    // bundle.
    const SandboxRunner defaults;
    EXPECT_EQ(defaults.homeDirectory(), QDir::homePath());
    EXPECT_EQ(defaults.profilesDirectory(), QDir::homePath() + "/Library/Application Support/Tesmerin/profiles");
    EXPECT_TRUE(defaults.executorPath().endsWith("/Helpers/sandbox-exec"));
    EXPECT_EQ(SandboxRunner::defaultExecutorPath(),
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Helpers/sandbox-exec"));
    // For home /home/u there are two entries: the application's folder and the Tesmerin support
    // folder under that home.
    const QStringList protectedList = SandboxRunner::protectedPaths("/home/u");
    ASSERT_EQ(protectedList.size(), 2);
    EXPECT_EQ(protectedList[0], QCoreApplication::applicationDirPath()) << "a program outside a bundle: its folder";
    EXPECT_EQ(protectedList[1], "/home/u/Library/Application Support/Tesmerin");
}
