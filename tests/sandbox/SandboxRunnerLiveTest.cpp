// The runner with the real executor of the build: the started program is confined, reads as protected, and a
// start the executor refuses is a failure.
#include "ExecHarness.h"
#include "core/sandbox/ProcessMonitor.h"
#include "core/sandbox/SandboxRunner.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

using tesmerin::AppBundle;
using tesmerin::AppProtectionState;
using tesmerin::ProcessMonitor;
using tesmerin::SandboxProfile;
using tesmerin::SandboxRunner;
using tesmerin::SandboxStartError;
using tesmerin::test::ScratchHome;
using tesmerin::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The executor built into the bundle of this build; SetUp skips the tests when it is not
// executable.
const QString kExecutor = QStringLiteral(TESMERIN_BUILD_BUNDLE "/Contents/Helpers/sandbox-exec");

// The processes whose command line is exactly `sleep <token>`.
std::vector<pid_t> sleepersWith(const QString& token)
{
    std::vector<pid_t> pids;
    // /proc/<pid>/cmdline holds the arguments, each ending in a NUL. For token "5432.5" the wanted
    // bytes are "sleep\05432.5\0"; the length argument keeps the embedded NUL.
    const QByteArray wanted = QByteArray("sleep\0", 6) + token.toUtf8() + '\0';
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        QFile cmdline("/proc/" + entry + "/cmdline");
        // Non-numeric entries such as "self" are skipped, and so are processes that ended before
        // their cmdline could be read.
        if (numeric && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted) {
            pids.push_back(pid);
        }
    }
    return pids;
}

class SandboxRunnerLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && apps.isValid());
        if (!QFileInfo(kExecutor).isExecutable() || !QFileInfo("/usr/bin/bwrap").isExecutable()) {
            GTEST_SKIP() << "the executor or bubblewrap is missing";
        }
    }

    // A bundle outside the home whose program reports what it can see into the write grant, then sleeps.
    AppBundle makeBundle(const QString& token)
    {
        const QByteArray h = home.path().toUtf8();
        apps.write("Probe.app/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleExecutable</key><string>Probe</string></dict></plist>\n");
        // The result is written to a ".part" file and then renamed, so the existence check in the
        // test never sees a half-written file. The final exec turns the process into "sleep
        // <token>", the command line that sleepersWith looks for.
        const QString program = apps.write("Probe.app/Contents/MacOS/Probe",
            "#!/bin/sh\n"
            "out='"
                + h
                + "/out/result.txt'\n"
                  "{ if cat '"
                + h
                + "/secret.txt' >/dev/null 2>&1; then echo secret=readable; else echo secret=hidden; fi\n"
                  "  echo home=$(ls -A '"
                + h
                + "' 2>/dev/null | tr '\\n' ' ')\n"
                  "  echo marker=$TESMERIN_SANDBOXED; } > \"$out.part\"\n"
                  "mv \"$out.part\" \"$out\"\n"
                  "exec sleep "
                + token.toUtf8() + "\n");
        QFile::setPermissions(program,
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                | QFile::ExeOther);
        return AppBundle(apps.path("Probe.app"));
    }

    SandboxRunner runner() const
    {
        // The profiles folder lies inside the scratch home, which also serves as the home the
        // runner confines.
        return SandboxRunner(home.path("Library/Application Support/Tesmerin/profiles"), home.path(), kExecutor);
    }

    ScratchHome home;
    ScratchHome apps;
};

} // namespace

TEST_F(SandboxRunnerLiveTest, StartedProgramIsConfinedAndReadsAsProtected)
{
    home.write("secret.txt", "do not read");
    home.mkdir("out");
    // A random number of seconds such as 5432.5 outlasts the test, and the fraction makes a match
    // with an unrelated sleep unlikely.
    const QString token = QString::number(1000 + QRandomGenerator::global()->bounded(100000)) + ".5";
    SandboxProfile profile;
    // Only ~/out is granted for writing, and that is the one entry the program should see in the
    // home.
    profile.writePaths = { "~/out" };

    const auto process = runner().runInBackground(makeBundle(token), profile, std::nullopt);
    // The pointer serves only as a scope guard: the deleter kills the program if a failed ASSERT
    // leaves the test early.
    const std::unique_ptr<void, std::function<void(void*)>> killOnExit(
        process.get(), [&](void*) { process->signal(SIGKILL, true); });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path("out/result.txt")); }))
        << "the program did not run or could not write its grant";
    // The home shows nothing but the way to the grants.
    EXPECT_EQ(home.read("out/result.txt"), "secret=hidden\nhome=out\nmarker=1\n");

    std::vector<pid_t> confined;
    // The assignment inside the lambda keeps the pids that were found for the checks below.
    ASSERT_TRUE(waitUntil([&] { return !(confined = sleepersWith(token)).empty(); }));
    const ProcessMonitor monitor(home.path());
    EXPECT_EQ(monitor.state(confined), AppProtectionState::runningProtected);

    process->signal(SIGKILL, true);
    ASSERT_TRUE(process->waitForFinished(10s));
    // Killing the executor must also end the confined sleep.
    EXPECT_TRUE(waitUntil([&] { return sleepersWith(token).empty(); })) << "the program outlived its executor";
    // An exiting process loses its command line before its root folder, so the monitor may still see it briefly.
    EXPECT_TRUE(waitUntil([&] { return monitor.state(confined) == AppProtectionState::notRunning; }))
        << "the ended program still reads as running";
}

TEST_F(SandboxRunnerLiveTest, ProgramThatCannotRunIsAFailedStart)
{
    const AppBundle app = makeBundle("1");
    // Without its program the executor refuses the start, and runInBackground must throw instead
    // of returning a process.
    QFile::remove(app.binaryPath());
    try {
        runner().runInBackground(app, SandboxProfile{}, std::nullopt);
        ADD_FAILURE() << "the start was reported as successful";
    } catch (const SandboxStartError& error) {
        // The check covers only the fixed prefix of the refusal message; the rest is printed when
        // it fails.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QString::fromUtf8("Start in der Sandbox abgelehnt: ")))
            << error.what();
    }
}
