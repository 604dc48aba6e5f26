// Start-up cost of a program under the sandbox executor against starting it directly: both run /bin/true to its
// end; the ratio of the two mean times is printed after the runs.
#include "core/launcher/SandboxProfile.h"
#include "core/sandbox/ProfileRenderer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Mean seconds per run, set by the two benchmarks and compared in main.
double gDirectSeconds = 0;
double gSandboxedSeconds = 0;

void runToEnd(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& a : arguments) {
        // posix_spawn takes non-const pointers, but it leaves the strings unchanged.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Spawns the program and waits for it to end; when the spawn fails, there is nothing to wait
    // for.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

// Each run is timed with a steady clock, and the mean is returned as total seconds over the
// iteration count. This mean, not the library's own timing, feeds the ratio in main.
double timeRuns(benchmark::State& state, const std::vector<std::string>& arguments)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runToEnd(arguments);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / static_cast<double>(state.iterations());
}

void BM_Direct(benchmark::State& state)
{
    gDirectSeconds = timeRuns(state, { "/bin/true" });
}

void BM_UnderExecutor(benchmark::State& state)
{
    // A unique home below the temp folder, holding the Documents and Projects folders that the
    // profile names.
    QTemporaryDir home(QDir::tempPath() + "/tesmerin-bench-XXXXXX");
    QDir(home.path()).mkpath("Documents");
    QDir(home.path()).mkpath("Projects");
    tesmerin::SandboxProfile profile{ { "~/Documents" }, { "~/Projects" }, tesmerin::NetworkPolicy::denied,
        { "~/.ssh" } };
    const QString text = tesmerin::ProfileRenderer().render(profile, home.path(), std::nullopt,
        { TESMERIN_BUILD_BUNDLE, home.path() + "/Library/Application Support/Tesmerin" }, true);
    // The profile file sits beside the home folder rather than inside it, so it is removed
    // explicitly after the runs.
    const QString file = home.path() + ".sb";
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    out.close();
    // The helper reads the profile given with -f and then runs /bin/true under it.
    gSandboxedSeconds = timeRuns(
        state, { TESMERIN_BUILD_BUNDLE "/Contents/Helpers/sandbox-exec", "-f", file.toStdString(), "/bin/true" });
    QFile::remove(file);
}

BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnderExecutor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Printed only when the direct benchmark ran. For example, 800 µs under the executor against
    // 400 µs direct prints 2.0.
    if (gDirectSeconds > 0) {
        std::printf("start-up under the executor / direct start: %.1f\n", gSandboxedSeconds / gDirectSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
