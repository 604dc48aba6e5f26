/*
 * Tests TerminalForeground::give and restore inside a forked child that leads its own session on a
 * fresh pseudo-terminal, so the terminal calls have a controlling terminal to act on. give is
 * expected to make the target's process group the foreground group, ignore SIGTTOU while the
 * handover lasts and continue the target's group. It returns a Handover holding the previous
 * group, the descriptor and the saved SIGTTOU disposition, and restore puts both back. When the
 * target already owns the terminal, is gone or belongs to another session, or the descriptor is no
 * terminal, give returns nothing and leaves the terminal and SIGTTOU alone. The forked session
 * sends its results back through a pipe as a Report of plain ints.
 */
#include "core/shell/TerminalForeground.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace tesmerin;

namespace {

// Does nothing; it only gives SIGTTOU a handler address that differs from both SIG_DFL and
// SIG_IGN.
void recordSignal(int) { }

struct sigaction currentSIGTTOU()
{
    struct sigaction action { };
    ::sigaction(SIGTTOU, nullptr, &action);
    return action;
}

// Installs a recognisable SIGTTOU handler: restart flag and SIGUSR1 in its mask.
struct sigaction installHandler()
{
    struct sigaction action { };
    action.sa_handler = recordSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR1);
    ::sigaction(SIGTTOU, &action, nullptr);
    return currentSIGTTOU(); // as the system keeps it, with the flags the C library adds
}

bool sameDisposition(const struct sigaction& a, const struct sigaction& b)
{
    // Builds two Handovers that differ only in the disposition, so Handover's equality, which
    // compares handler, flags and mask (see the last test), decides the answer.
    return TerminalForeground::Handover{ 1, 1, a } == TerminalForeground::Handover{ 1, 1, b };
}

// What a session on a pseudo-terminal observed, written back to the test through a pipe.
struct Report {
    // Each field becomes 0 or 1 once checked; -1 stays when the body never got that far, which
    // fails both the expectations of 1 and those of 0.
    int gaveHandover = -1;
    int foregroundWasChild = -1;
    int ignoredWhileHandedOver = -1;
    int previousGroupWasOwn = -1;
    int descriptorKept = -1;
    int savedWasBefore = -1;
    int childWasContinued = -1;
    int foregroundBackAfterRestore = -1;
    int dispositionBackAfterRestore = -1;
};

// Runs the body in a new session whose controlling terminal is a fresh pseudo-terminal; the body gets the
// terminal's descriptor and fills the report. The calling test process itself never owns a terminal.
Report inSession(const std::function<void(int tty, Report&)>& body)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // The work runs in a child because the test process must keep its own terminal and process
    // group untouched, and setsid only succeeds in a process that is not a group leader.
    const pid_t session = ::fork();
    if (session == 0) {
        ::close(channel[0]);
        Report report;
        ::setsid();
        // O_NOCTTY keeps the master from becoming the controlling terminal, which is left to the
        // slave opened below.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
            && ::ptsname_r(master, name, sizeof name) == 0) {
            const int tty = ::open(name, O_RDWR); // the first terminal a session leader opens becomes its own
            if (tty >= 0) {
                body(tty, report);
            }
        }
        (void)!::write(channel[1], &report, sizeof report);
        ::_exit(0);
    }
    ::close(channel[1]);
    Report report;
    pollfd entry{ channel[0], POLLIN, 0 };
    // The wait is bounded by ten seconds; a session that hangs is killed so that waitpid below
    // cannot block forever.
    if (::poll(&entry, 1, 10000) == 1) {
        (void)!::read(channel[0], &report, sizeof report);
    } else {
        ADD_FAILURE() << "the session did not report";
        ::kill(session, SIGKILL);
    }
    ::close(channel[0]);
    ::waitpid(session, nullptr, 0);
    return report;
}

// A child in a process group of its own that stops itself; once continued it writes one byte to the pipe and
// waits to be killed.
pid_t stoppedChildInOwnGroup(int wokenPipe)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::raise(SIGSTOP);
        (void)!::write(wokenPipe, "c", 1);
        for (;;) {
            ::pause();
        }
    }
    ::setpgid(child, child);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    return child;
}

// Hands the terminal to a stopped child and back while filling the report; the SIGTTOU disposition
// in force on entry is the one restore must bring back.
void handOverAndBack(int tty, Report& report)
{
    const struct sigaction before = currentSIGTTOU();
    int woken[2];
    (void)!::pipe(woken);
    const pid_t child = stoppedChildInOwnGroup(woken[1]);
    const std::optional<TerminalForeground::Handover> handover = TerminalForeground::give(child, tty);
    report.gaveHandover = handover.has_value();
    // These checks run while the handover lasts, before the child is killed and restore runs.
    report.foregroundWasChild = ::tcgetpgrp(tty) == child;
    report.ignoredWhileHandedOver = currentSIGTTOU().sa_handler == SIG_IGN;
    if (handover) {
        report.previousGroupWasOwn = handover->previousGroup == ::getpgrp();
        report.descriptorKept = handover->descriptor == tty;
        report.savedWasBefore = sameDisposition(handover->savedSIGTTOU, before);
    }
    pollfd entry{ woken[0], POLLIN, 0 };
    // The child writes its byte only after being continued, so a readable pipe within five seconds
    // shows that give sent SIGCONT to the group.
    report.childWasContinued = ::poll(&entry, 1, 5000) == 1;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The optional is passed on as give returned it, so a failed give exercises restoring nothing.
    TerminalForeground::restore(handover);
    // After restore the session leader's own group must be in the foreground again.
    report.foregroundBackAfterRestore = ::tcgetpgrp(tty) == ::getpgrp();
    report.dispositionBackAfterRestore = sameDisposition(currentSIGTTOU(), before);
}

TEST(TerminalForeground, HandsTheTerminalToTheChildAndRestoresAnInstalledHandler)
{
    const Report report = inSession([](int tty, Report& r) {
        installHandler();
        handOverAndBack(tty, r);
    });
    EXPECT_EQ(report.gaveHandover, 1);
    EXPECT_EQ(report.foregroundWasChild, 1);
    EXPECT_EQ(report.ignoredWhileHandedOver, 1);
    EXPECT_EQ(report.previousGroupWasOwn, 1);
    EXPECT_EQ(report.descriptorKept, 1);
    EXPECT_EQ(report.savedWasBefore, 1);
    EXPECT_EQ(report.childWasContinued, 1) << "the child's group gets SIGCONT";
    EXPECT_EQ(report.foregroundBackAfterRestore, 1);
    EXPECT_EQ(report.dispositionBackAfterRestore, 1);
}

TEST(TerminalForeground, RestoresTheDefaultDispositionToo)
{
    const Report report = inSession([](int tty, Report& r) {
        ::signal(SIGTTOU, SIG_DFL);
        handOverAndBack(tty, r);
        // Adds an explicit check that the handler is SIG_DFL again, on top of the comparison with
        // the disposition saved before.
        r.dispositionBackAfterRestore = r.dispositionBackAfterRestore && currentSIGTTOU().sa_handler == SIG_DFL;
    });
    EXPECT_EQ(report.gaveHandover, 1);
    EXPECT_EQ(report.ignoredWhileHandedOver, 1);
    EXPECT_EQ(report.foregroundBackAfterRestore, 1);
    EXPECT_EQ(report.dispositionBackAfterRestore, 1) << "SIGTTOU must not stay ignored after the handover";
}

struct RefusalCase {
    const char* name;
    // Returns the process id to hand the terminal to; may start a helper process that the case cleans up.
    std::function<pid_t(int tty)> target;
};

class TerminalForegroundRefuses : public ::testing::TestWithParam<RefusalCase> { };

TEST_P(TerminalForegroundRefuses, GivesNothingAndLeavesTerminalAndSignalAlone)
{
    const auto& chooseTarget = GetParam().target;
    const Report report = inSession([&chooseTarget](int tty, Report& r) {
        const struct sigaction before = installHandler();
        // The foreground group before give, so the check below shows whether the terminal changed.
        const pid_t foreground = ::tcgetpgrp(tty);
        const pid_t target = chooseTarget(tty);
        r.gaveHandover = TerminalForeground::give(target, tty).has_value();
        r.foregroundBackAfterRestore = ::tcgetpgrp(tty) == foreground;
        r.dispositionBackAfterRestore = sameDisposition(currentSIGTTOU(), before);
        // Kills and reaps any helper a case started; the case that targets this process itself is
        // left out.
        if (target > 0 && target != ::getpid()) {
            ::kill(target, SIGKILL);
            ::waitpid(target, nullptr, 0);
        }
    });
    EXPECT_EQ(report.gaveHandover, 0);
    EXPECT_EQ(report.foregroundBackAfterRestore, 1);
    EXPECT_EQ(report.dispositionBackAfterRestore, 1);
}

// Forks a child that waits for signals forever, optionally as leader of its own session; the
// caller kills and reaps it.
pid_t sleeper(bool ownSession)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (ownSession) {
            ::setsid();
        }
        for (;;) {
            ::pause();
        }
    }
    return child;
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalForegroundRefuses,
    ::testing::Values(RefusalCase{ "OwnGroupIsForegroundAlready", [](int) { return ::getpid(); } },
        RefusalCase{ "ChildInTheForegroundGroup", [](int) { return sleeper(false); } },
        RefusalCase{ "NoSuchProcess",
            [](int) {
                // A child that exits at once and is reaped, leaving a process id that no longer
                // names a process.
                const pid_t gone = ::fork();
                if (gone == 0) {
                    ::_exit(0);
                }
                ::waitpid(gone, nullptr, 0);
                return gone;
            } },
        // A group in another session may not own this terminal: the terminal refuses.
        RefusalCase{ "GroupInAnotherSession",
            [](int) {
                const pid_t child = sleeper(true);
                // Polls up to 500 times at 2 ms, about one second, until the child's setsid has
                // taken effect, so give does not race with it.
                for (int i = 0; i < 500 && ::getsid(child) != child; ++i) {
                    ::usleep(2000);
                }
                return child;
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// Runs in the test process itself: pipe ends, a regular file and -1 are no terminals, so give must
// refuse without changing SIGTTOU.
TEST(TerminalForeground, GivesNothingForDescriptorsThatAreNoTerminal)
{
    const struct sigaction before = installHandler();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    char path[] = "/tmp/tesmerin-tty-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    for (const int descriptor : { channel[0], channel[1], file, -1 }) {
        EXPECT_FALSE(TerminalForeground::give(::getpid(), descriptor).has_value()) << descriptor;
        EXPECT_TRUE(sameDisposition(currentSIGTTOU(), before));
    }
    ::close(channel[0]);
    ::close(channel[1]);
    ::close(file);
    ::unlink(path);
    ::signal(SIGTTOU, SIG_DFL);
}

TEST(TerminalForeground, RestoreOfNothingChangesNothing)
{
    const struct sigaction before = installHandler();
    // Restoring nothing must leave the installed handler in place.
    TerminalForeground::restore(std::nullopt);
    EXPECT_TRUE(sameDisposition(currentSIGTTOU(), before));
    ::signal(SIGTTOU, SIG_DFL);
}

TEST(TerminalForeground, HandoversCompareTheWholeDisposition)
{
    struct sigaction a { };
    a.sa_handler = recordSignal;
    sigemptyset(&a.sa_mask);
    struct sigaction b = a;
    // A copied disposition compares equal; each of the following changes, whether to the mask, the
    // flags or the first field, must break equality on its own.
    EXPECT_EQ((TerminalForeground::Handover{ 3, 4, a }), (TerminalForeground::Handover{ 3, 4, b }));
    sigaddset(&b.sa_mask, SIGUSR2);
    EXPECT_FALSE((TerminalForeground::Handover{ 3, 4, a }) == (TerminalForeground::Handover{ 3, 4, b }));
    b = a;
    b.sa_flags = SA_RESTART;
    EXPECT_FALSE((TerminalForeground::Handover{ 3, 4, a }) == (TerminalForeground::Handover{ 3, 4, b }));
    EXPECT_FALSE((TerminalForeground::Handover{ 3, 4, a }) == (TerminalForeground::Handover{ 2, 4, a }));
}

} // namespace
