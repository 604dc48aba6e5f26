/*
 * Tests SandboxProcess on processes started directly with posix_spawn and then adopted by pid. It
 * covers waiting with a timeout, reading either the exit code or the ending signal, and
 * signalling. It also checks that termination handlers run once each in registration order,
 * including one added after the end.
 */
#include "core/sandbox/SandboxProcess.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <spawn.h>

#include <mutex>

// Passed to posix_spawn so the spawned shell inherits this process's variables.
extern char** environ;

using tesmerin::SandboxProcess;
using namespace std::chrono_literals;

namespace {

pid_t spawnShell(const char* script)
{
    // posix_spawn takes non-const char*, so the strings are copied into writable storage, and text
    // keeps the script alive until the call returns.
    char sh[] = "/bin/sh";
    char c[] = "-c";
    std::string text = script;
    char* argv[] = { sh, c, text.data(), nullptr };
    pid_t pid = -1;
    // A non-zero result from posix_spawn is recorded as a test failure.
    EXPECT_EQ(::posix_spawn(&pid, sh, nullptr, nullptr, argv, environ), 0);
    return pid;
}

} // namespace

TEST(SandboxProcessTest, ReportsHowTheProcessEnded)
{
    const struct {
        const char* script;
        std::optional<int> exitCode;
        std::optional<int> signal;
    } cases[] = {
        { "exit 0", 0, std::nullopt },
        { "exit 42", 42, std::nullopt },
        { "kill -TERM $$", std::nullopt, SIGTERM },
    };
    for (const auto& c : cases) {
        // Exactly one of exitCode and terminationSignal is set. kill -TERM $$ ends the shell
        // itself by a signal.
        const auto process = SandboxProcess::adopt(spawnShell(c.script));
        ASSERT_TRUE(process->waitForFinished(5s)) << c.script;
        EXPECT_FALSE(process->isRunning());
        EXPECT_EQ(process->exitCode(), c.exitCode) << c.script;
        EXPECT_EQ(process->terminationSignal(), c.signal) << c.script;
    }
}

TEST(SandboxProcessTest, TerminationHandlersRunOnceInOrder)
{
    // exec makes the adopted pid the sleep itself, so SIGKILL ends it directly.
    const auto process = SandboxProcess::adopt(spawnShell("exec sleep 30"));
    EXPECT_TRUE(process->isRunning());
    EXPECT_FALSE(process->waitForFinished(50ms));
    EXPECT_EQ(process->exitCode(), std::nullopt);

    std::mutex lock;
    QStringList calls;
    const auto record = [&](const QString& name) {
        return [&, name] {
            const std::lock_guard guard(lock);
            calls << name;
        };
    };
    process->onTermination(record("first"));
    process->onTermination(record("second"));
    EXPECT_TRUE(process->signal(SIGKILL));
    ASSERT_TRUE(process->waitForFinished(5s));
    // Handlers run on the waiting thread right after the end is published.
    tesmerin::test::waitUntil([&] {
        const std::lock_guard guard(lock);
        return calls.size() >= 2;
    });
    process->onTermination(record("late"));
    const std::lock_guard guard(lock);
    EXPECT_EQ(calls, (QStringList{ "first", "second", "late" })) << "a late handler runs at once";
    EXPECT_FALSE(process->signal(SIGKILL)) << "an ended process is never signalled";
}
