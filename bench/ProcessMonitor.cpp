// ProcessMonitor::state over 100 process ids: 100 processes confined by bubblewrap with the home folder hidden
// (every pid is checked), and 100 ordinary processes (the walk stops at the first), plus the per-process check
// alone over the ordinary ones.
#include "core/sandbox/ProcessMonitor.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// The benchmark's own environment, which is handed on to each spawned process.
extern char** environ;

using namespace tesmerin;

namespace {

// Each group starts this many sleeps, and waitForSleepers waits for this many.
constexpr int processCount = 100;

// Filled once in main before any benchmark runs; the benchmarks only read them.
QString home;
std::vector<pid_t> confinedPids;
std::vector<pid_t> plainPids;

// Starts `argv` in a process group of its own; its pid (and group id), or -1.
pid_t spawnGroup(std::vector<std::string> argv)
{
    // argv is taken by value, so these pointers into its strings stay valid through posix_spawn.
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new group whose id equals its pid. Processes it starts
    // inherit that group unless they change it, so main can signal them all through the negated
    // id.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, pointers[0], nullptr, &attributes, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// The pids of processes whose command line is exactly `sleep <token>`.
std::vector<pid_t> sleepers(const QByteArray& token)
{
    std::vector<pid_t> pids;
    // cmdline holds each argument followed by a NUL. For token 5.25, a match is exactly the bytes
    // sleep, NUL, 5.25, NUL.
    const QByteArray wanted = QByteArray("sleep\0", 6) + token + '\0';
    // Every /proc entry is tried. Entries without a readable cmdline, or with any other content,
    // are passed over, and each match's entry name is taken as its pid.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted) {
            pids.push_back(entry.toInt());
        }
    }
    return pids;
}

std::vector<pid_t> waitForSleepers(const QByteArray& token)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> pids;
    // Rescans every 20 ms until processCount sleepers appear or 20 seconds pass; the last scan is
    // returned even when it found fewer.
    while ((pids = sleepers(token)).size() < size_t(processCount) && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(20);
    }
    return pids;
}

void stateOverConfined(benchmark::State& state)
{
    // Only a full set counts: fewer than 100 pids means bubblewrap did not start or not every
    // sleep appeared in time.
    if (confinedPids.size() != size_t(processCount)) {
        state.SkipWithError("bubblewrap could not start the confined processes");
        return;
    }
    const ProcessMonitor monitor(home);
    for (auto _ : state) {
        benchmark::DoNotOptimize(monitor.state(confinedPids));
    }
    state.counters["pids"] = double(confinedPids.size());
}

void stateOverUnconfined(benchmark::State& state)
{
    const ProcessMonitor monitor(home);
    for (auto _ : state) {
        benchmark::DoNotOptimize(monitor.state(plainPids));
    }
    state.counters["pids"] = double(plainPids.size());
}

void readAccessOfEachUnconfined(benchmark::State& state)
{
    for (auto _ : state) {
        for (const pid_t pid : plainPids) {
            // Runs the per-process check on every pid with no early stop, as a measure beside
            // stateOverUnconfined.
            benchmark::DoNotOptimize(SandboxChecker::readAccess(pid, home));
        }
    }
    state.counters["pids"] = double(plainPids.size());
}

} // namespace

BENCHMARK(stateOverConfined)->Unit(benchmark::kMicrosecond);
BENCHMARK(stateOverUnconfined)->Unit(benchmark::kMicrosecond);
BENCHMARK(readAccessOfEachUnconfined)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    // Links in the scratch path are resolved, so bwrap's --tmpfs and ProcessMonitor get the home
    // folder in the same form.
    home = QDir(scratch.path()).canonicalPath() + "/home";
    QDir().mkpath(home);
    // The token is a sleep length unique to this run. For pid 1234 it is 601234.25 seconds, about
    // a week. The .25 and .75 endings keep confined and ordinary sleeps from matching each other's
    // scans.
    const QByteArray confinedToken = QByteArray::number(600000 + ::getpid()) + ".25";
    const QByteArray plainToken = QByteArray::number(600000 + ::getpid()) + ".75";
    // The shell starts processCount sleeps in the background and then waits for them, so it stays
    // alive as the group leader.
    const std::string loop = "for i in $(seq " + std::to_string(processCount) + "); do sleep ";

    // bubblewrap binds the whole file system as it is, mounts an empty tmpfs over the home folder,
    // and ends when this process dies.
    const pid_t confinedGroup = spawnGroup({ "/usr/bin/bwrap", "--dev-bind", "/", "/", "--tmpfs", home.toStdString(),
        "--die-with-parent", "/bin/sh", "-c", loop + confinedToken.toStdString() + " & done; wait" });
    const pid_t plainGroup = spawnGroup({ "/bin/sh", "-c", loop + plainToken.toStdString() + " & done; wait" });
    // If bubblewrap could not be spawned, the confined set stays empty and stateOverConfined
    // skips.
    confinedPids = confinedGroup > 0 ? waitForSleepers(confinedToken) : std::vector<pid_t>();
    plainPids = waitForSleepers(plainToken);
    std::printf("confined processes: %zu, ordinary processes: %zu\n", confinedPids.size(), plainPids.size());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Killing the negated group id ends the shell and the sleeps in its group; the wait then reaps
    // the group leader.
    for (const pid_t group : { confinedGroup, plainGroup }) {
        if (group > 0) {
            ::kill(-group, SIGKILL);
            ::waitpid(group, nullptr, 0);
        }
    }
    return 0;
}
