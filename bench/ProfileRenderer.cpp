// Rendering the profile of a launcher with 200 grants (read and write folders, some nested, some through a
// symbolic link) against a scratch home folder.
#include "core/sandbox/ProfileRenderer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tesmerin;

namespace {

// Built once: the scratch home with its folders, a profile of 100 read and 100 write grants, and
// two protected paths.
struct Setup {
    QTemporaryDir dir;
    QString home;
    SandboxProfile profile;
    QStringList protectedPaths;

    Setup()
    {
        home = QDir(dir.path()).canonicalPath() + "/home";
        QDir().mkpath(home + "/real");
        // ~/linked is a symbolic link to ~/real, so write grants below it pass through the link.
        QFile::link(home + "/real", home + "/linked");
        for (int i = 0; i < 100; ++i) {
            const QString read = QString("~/Projects/p%1/docs").arg(i);
            // Every tenth write grant (i = 0, 10, …, 90, ten in all) lies under ~/linked. The
            // other 90 are nested in their read grant, as ~/Projects/p3/docs/out is in
            // ~/Projects/p3/docs.
            const QString write
                = i % 10 == 0 ? QString("~/linked/w%1").arg(i) : QString("~/Projects/p%1/docs/out").arg(i);
            // mid(1) drops the leading ~, so each grant's folder is created below the scratch
            // home.
            QDir().mkpath(home + read.mid(1));
            QDir().mkpath(home + write.mid(1));
            profile.readPaths << read;
            profile.writePaths << write;
        }
        profile.blockedPaths = SandboxProfile::defaultBlockedPaths;
        profile.networkPolicy = NetworkPolicy::denied;
        protectedPaths = { "/opt/Tesmerin.app", home + "/Library/Application Support/Tesmerin" };
    }
};

void renderWith200Grants(benchmark::State& state)
{
    // Static, so the folders are made once and remain for every repeated run of this function.
    static const Setup setup;
    const ProfileRenderer renderer;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString text = renderer.render(setup.profile, setup.home, 8080, setup.protectedPaths, true);
        // Keeps the length of the last rendered text for the profile_chars counter.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["grants"] = double(setup.profile.readPaths.size() + setup.profile.writePaths.size());
    state.counters["profile_chars"] = double(bytes);
}

} // namespace

BENCHMARK(renderWith200Grants)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
