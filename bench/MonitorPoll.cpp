// One poll of the running-application monitor with 50 launchers while 2,000 processes run: 50 of them belong to
// the launchers' bundles (one each), the rest are plain processes that the /proc scan must pass over.
#include "app/l10n/L10n.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "core/util/PathUtil.h"
#include "platform/UserDefaults.h"
#include "platform/linux/RunningAppsLinux.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

using namespace tesmerin;

constexpr int kLaunchers = 50;
constexpr int kProcesses = 2000;

QString makeBundle(const QString& folder, int index)
{
    // Each bundle is <folder>/App<index>.app, App7.app for index 7.
    const QString bundle = QStringLiteral("%1/App%2.app").arg(folder).arg(index);
    QDir().mkpath(bundle + "/Contents/MacOS");
    // A copy of /bin/sleep becomes the bundle's executable, so the process started from it runs
    // from a path inside the bundle; the next line makes it executable for the owner.
    QFile::copy("/bin/sleep", bundle + "/Contents/MacOS/main");
    QFile::setPermissions(bundle + "/Contents/MacOS/main", QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QFile plist(bundle + "/Contents/Info.plist");
    plist.open(QIODevice::WriteOnly);
    // Each bundle names main as its executable and gets its own identifier ending in its index.
    plist.write(QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                               "<key>CFBundleExecutable</key><string>main</string>"
                               "<key>CFBundleIdentifier</key><string>org.example.app%1</string>"
                               "</dict></plist>")
                    .arg(index)
                    .toUtf8());
    return bundle;
}

// Forks one child and returns its pid to the parent. A non-empty program is exec'd with the single
// argument 600, so the bundle's copy of sleep runs for 600 seconds. An empty one makes the child
// wait in pause until a signal ends it, and a failed exec ends the child with status 127.
pid_t spawn(const QString& program)
{
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (program.isEmpty()) {
            for (;;) {
                ::pause();
            }
        }
        ::execl(path.constData(), path.constData(), "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void MonitorPoll(benchmark::State& state)
{
    // The model's store, defaults file, starter folder and main application path all lie below
    // this temporary folder.
    QTemporaryDir folder;
    const QString home = folder.path();
    UserDefaults defaults(home + "/defaults.json");
    L10n l10n(defaults, [] { return QStringList{ QStringLiteral("en") }; });
    LauncherViewModel model(LauncherStore(home + "/launchers"), home,
        DockStarterGenerator(home + "/Applications/Tesmerin", home + "/Tesmerin.app", home),
        LauncherViewModel::AppIcon(), l10n);
    std::vector<pid_t> children;
    for (int i = 0; i < kLaunchers; ++i) {
        const QString bundle = makeBundle(home + "/Apps", i);
        model.save(Launcher::make(QUuid::createUuid(), QStringLiteral("App %1").arg(i), std::nullopt, bundle, {}, {},
            {}, NetworkPolicy::unrestricted, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()));
        children.push_back(spawn(bundle + "/Contents/MacOS/main"));
    }
    // Children that never exec fill up the rest, so 1,950 plain processes join the 50 bundle
    // processes.
    while (static_cast<int>(children.size()) < kProcesses) {
        children.push_back(spawn(QString()));
    }
    ::usleep(300000);

    // Made only after a 0.3 second pause, which gives the children time to reach exec or pause
    // before the first scan.
    RunningAppsLinux runningApps;
    MonitorViewModel monitor(runningApps, ProcessMonitor(home));
    // One untimed poll comes first, so each of the 20 timed polls follows an earlier poll.
    monitor.poll(model);
    for (auto _ : state) {
        monitor.poll(model);
    }
    // Taken from the last poll: the number of applications the monitor watched, beside the number
    // of saved launchers.
    state.counters["watched"] = static_cast<double>(monitor.watchedApps().size());
    state.counters["launchers"] = static_cast<double>(model.launchers().size());

    // Every child gets SIGKILL before any is waited for, so all of them die together; the waits
    // then reap them.
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : children) {
        ::waitpid(pid, nullptr, 0);
    }
}

// A fixed 20 iterations instead of a count the library picks.
BENCHMARK(MonitorPoll)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object exists for the whole run, since every Qt object of the benchmark
    // is made inside RunSpecifiedBenchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
