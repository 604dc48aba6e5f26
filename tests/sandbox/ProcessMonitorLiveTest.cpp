// The protection check against real processes: ordinary children, and children that bubblewrap confines with
// the home folder hidden.
#include "core/sandbox/ProcessMonitor.h"
#include "core/sandbox/SandboxChecker.h"
#include "sandbox/check/SandboxCheck.h"
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>

using tesmerin::AppProtectionState;
using tesmerin::ProcessMonitor;
using tesmerin::test::ChildProcess;
using tesmerin::test::TempHome;
namespace SandboxChecker = tesmerin::SandboxChecker;

namespace {

// A `sleep` that runs under bubblewrap with the given extra arguments (for example a tmpfs over the home);
// pid() is the confined process, not bubblewrap's own.
class ConfinedSleep {
public:
    // Starts bubblewrap with the whole host root bound in place, then `bwrapArguments`, then a
    // shell that writes its own pid to a file and execs `sleep`. Because `exec` replaces the
    // shell, the pid in the file is the sleeping, confined process and not bubblewrap's. If the
    // file's content does not parse as a number, `toInt()` gives 0, so pid() stays 0, which SetUp
    // treats as "bubblewrap cannot confine here".
    ConfinedSleep(const TempHome& scratch, const QStringList& bwrapArguments)
    {
        // The counter gives each instance in the process its own pid file, so a loop that builds
        // several in turn (pid-1, pid-2, …) never reads a stale pid.
        const QString pidFile = scratch.path("pid-" + QString::number(++s_counter));
        QStringList argv{ "/usr/bin/bwrap", "--dev-bind", "/", "/" };
        argv << bwrapArguments << "--die-with-parent"
             << "/bin/sh"
             << "-c"
             << "echo $$ > '" + pidFile + "'; exec sleep 60";
        m_bwrap = std::make_unique<ChildProcess>(argv);
        const QByteArray content = tesmerin::test::waitForFile(pidFile);
        m_pid = content.trimmed().toInt();
    }
    // Kills the sleep directly by its pid. A pid of 0 is skipped because kill(0, …) would signal
    // the test's whole process group.
    ~ConfinedSleep()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
        }
    }

    pid_t pid() const { return m_pid; }

private:
    static inline int s_counter = 0;
    std::unique_ptr<ChildProcess> m_bwrap;
    pid_t m_pid = 0;
};

class ProcessMonitorLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `scratch` holds the pid files apart from `home`, so hiding the home inside a sandbox
        // never hides the file the confined shell must write.
        ASSERT_TRUE(home.isValid() && scratch.isValid());
        if (!QFileInfo("/usr/bin/bwrap").isExecutable()) {
            GTEST_SKIP() << "bubblewrap is not installed";
        }
        // A probe with no extra arguments tells whether bubblewrap runs at all before any test
        // relies on it.
        ConfinedSleep probe(scratch, {});
        if (probe.pid() <= 0) {
            GTEST_SKIP() << "bubblewrap cannot create a mount namespace on this machine";
        }
    }

    TempHome home;
    TempHome scratch;
};

} // namespace

TEST_F(ProcessMonitorLiveTest, HiddenHomeIsProtectedOrdinaryChildIsNot)
{
    ConfinedSleep confined(scratch, { "--tmpfs", home.path() });
    ChildProcess plain({ "sleep", "60" });
    ASSERT_GT(confined.pid(), 0);
    ASSERT_TRUE(plain.isValid());
    // `state` answers for a set of pids: one unprotected pid makes the whole set unprotected, and
    // an empty set counts as not running.
    const ProcessMonitor monitor(home.path());

    EXPECT_EQ(monitor.state({ confined.pid() }), AppProtectionState::runningProtected);
    EXPECT_EQ(monitor.state({ plain.pid() }), AppProtectionState::runningUnprotected);
    EXPECT_EQ(monitor.state({ confined.pid(), plain.pid() }), AppProtectionState::runningUnprotected);
    EXPECT_EQ(monitor.state({}), AppProtectionState::notRunning);

    EXPECT_TRUE(SandboxChecker::deniesRead(confined.pid(), home.path()));
    EXPECT_FALSE(SandboxChecker::deniesRead(plain.pid(), home.path()));
    // Confinement and hidden home are separate questions: the test process itself is neither
    // confined nor protected.
    EXPECT_TRUE(SandboxChecker::isSandboxed(confined.pid()));
    EXPECT_FALSE(SandboxChecker::isSandboxed(plain.pid()));
    EXPECT_FALSE(SandboxChecker::isSandboxed(::getpid()));
}

TEST_F(ProcessMonitorLiveTest, ConfinementThatLeavesTheHomeVisibleIsNotProtection)
{
    TempHome elsewhere;
    const QString nestedHome = home.mkdir("Users/demo");
    const struct {
        const char* name;
        QStringList bwrapArguments;
        SandboxChecker::ReadAccess expected;
        // Empty means "check `home`". The parent case checks `nestedHome` instead, because hiding
        // `home/Users` hides `home/Users/demo` but not `home` itself.
        QString checkedHome = {};
    } cases[] = {
        { "home hidden by an empty folder", { "--tmpfs", home.path() }, SandboxChecker::ReadAccess::denied },
        { "home's parent hidden", { "--tmpfs", home.path("Users") }, SandboxChecker::ReadAccess::denied, nestedHome },
        { "another folder bound over the home", { "--bind", elsewhere.path(), home.path() },
            SandboxChecker::ReadAccess::denied },
        { "only another folder hidden", { "--tmpfs", elsewhere.path() }, SandboxChecker::ReadAccess::allowed },
        { "home bound read-only onto itself", { "--ro-bind", home.path(), home.path() },
            SandboxChecker::ReadAccess::allowed },
    };
    for (const auto& c : cases) {
        ConfinedSleep confined(scratch, c.bwrapArguments);
        ASSERT_GT(confined.pid(), 0) << c.name;
        const QString checked = c.checkedHome.isEmpty() ? home.path() : c.checkedHome;
        EXPECT_EQ(SandboxChecker::readAccess(confined.pid(), checked), c.expected) << c.name;
        // Every case is a bubblewrap sandbox, so `isSandboxed` holds even where the home stays
        // readable. This is why protection is judged by `readAccess` and not by confinement alone.
        EXPECT_TRUE(SandboxChecker::isSandboxed(confined.pid())) << c.name;
    }
}

TEST(SandboxCheckTest, EndedAndUnknownProcessesAreReportedAsGone)
{
    TempHome home;
    ChildProcess exited({ "true" });
    ASSERT_TRUE(exited.isValid());
    // Give it time to end; unreaped it stays a zombie, which no longer has a root folder.
    QThread::msleep(200);
    EXPECT_EQ(tesmerin_sandbox_check_path(exited.pid(), "file-read-data", home.path().toUtf8()),
        TESMERIN_SANDBOX_CHECK_NO_PROCESS);
    // A null operation asks only whether the process is confined; for a gone process the answer is
    // still "no process".
    EXPECT_EQ(tesmerin_sandbox_check(exited.pid(), nullptr), TESMERIN_SANDBOX_CHECK_NO_PROCESS);
    // The pid is kept before `stop()` so it can be asked about once more after the child has been
    // handled.
    const pid_t zombie = exited.pid();
    exited.stop();
    EXPECT_EQ(SandboxChecker::readAccess(zombie, home.path()), SandboxChecker::ReadAccess::noProcess);
    EXPECT_EQ(ProcessMonitor(home.path()).state({ zombie }), AppProtectionState::notRunning);
    // Zero and negative pids are reported as no process instead of being treated as process
    // groups.
    for (const pid_t pid : { 0, -1, -42 }) {
        EXPECT_EQ(tesmerin_sandbox_check_path(pid, "file-read-data", "/"), TESMERIN_SANDBOX_CHECK_NO_PROCESS);
    }
}

TEST(SandboxCheckTest, OwnProcessAndUnsupportedQueries)
{
    TempHome home;
    const pid_t self = ::getpid();
    const QByteArray path = home.path().toUtf8();
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-read-data", path), 0);
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-read-data", "/"), 0);
    EXPECT_EQ(tesmerin_sandbox_check(self, nullptr), 0);
    // A null operation, any operation other than file-read-data, a null or relative path, and
    // file-read-data without a path are all unsupported.
    EXPECT_EQ(tesmerin_sandbox_check_path(self, nullptr, path), TESMERIN_SANDBOX_CHECK_UNSUPPORTED);
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-write-data", path), TESMERIN_SANDBOX_CHECK_UNSUPPORTED);
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-read-data", nullptr), TESMERIN_SANDBOX_CHECK_UNSUPPORTED);
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-read-data", "relative/path"), TESMERIN_SANDBOX_CHECK_UNSUPPORTED);
    EXPECT_EQ(tesmerin_sandbox_check(self, "file-read-data"), TESMERIN_SANDBOX_CHECK_UNSUPPORTED);
    // A home we cannot see ourselves leaves the answer open, which never reads as protected.
    const QString missing = home.path("missing");
    EXPECT_EQ(tesmerin_sandbox_check_path(self, "file-read-data", missing.toUtf8()), TESMERIN_SANDBOX_CHECK_UNKNOWN);
    // An unknown answer maps to runningUnprotected.
    EXPECT_EQ(ProcessMonitor(missing).state({ self }), AppProtectionState::runningUnprotected);
}
