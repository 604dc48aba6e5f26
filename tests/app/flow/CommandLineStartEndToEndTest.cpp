/*
 * Runs the command-line start end to end. runLauncherFromCommandLine starts a fixture probe
 * application through LauncherStarter with the real SandboxRunner, and the probe writes to
 * Out/report.txt whether it could read a private file and write to its allowed folder. The monitor
 * polls RunningAppsLinux until the probe's run state matches, and stop() drives
 * LauncherStarter::stop until its callback fires. A second test starts the same binary outside the
 * sandbox, where reading succeeds and the monitor reports it unprotected. The fixture's destructor
 * force-terminates whatever still runs under this test's identifier.
 */
#include "app/flow/CommandLineStart.h"
#include "app/flow/LauncherStarter.h"
#include "app/l10n/L10n.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "core/sandbox/SandboxRunner.h"
#include "core/util/Uuid.h"
#include "fakes/FakePlatformUi.h"
#include "platform/UserDefaults.h"
#include "platform/linux/RunningAppsLinux.h"
#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace tesmerin {
namespace {

using RunState = MonitorViewModel::RunState;

// The fixture application, its files and the real running-application service, executor and monitor. The
// application bundle lies in the build folder: outside the home folder and outside the temporary folders that the
// sandbox replaces.
class CommandLineStartEndToEnd : public ::testing::Test {
protected:
    // The probe learns its secret and report paths from the environment; the overwrite flag 1
    // replaces values left by an earlier test. "~/Out" is the only folder given to the launcher,
    // and the expected "write=ok" next to "read=denied" rests on that.
    CommandLineStartEndToEnd()
    {
        home.write("Private/secret.txt", "only for the user");
        home.mkdir("Out");
        ::setenv("PROBE_SECRET_FILE", QFile::encodeName(home.path("Private/secret.txt")).constData(), 1);
        ::setenv("PROBE_REPORT_FILE", QFile::encodeName(home.path("Out/report.txt")).constData(), 1);
        probe = Launcher::make(QUuid::createUuid(), "Probe", QStringLiteral("probe"),
            test::makeAppBundle(apps.path(), "Probe", identifier, TESMERIN_SANDBOX_PROBE, "probe"), {},
            { "~/Out" }, {}, NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
            QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        store.add(probe);
        // The monitor polls through the view model, so it must be reloaded after the probe is
        // stored.
        model.reload();
    }

    ~CommandLineStartEndToEnd() override
    {
        // Kills any probe with this fixture's unique identifier, so a failed test leaves no
        // process behind.
        for (const RunningApp& app : running.listFor(identifier)) {
            running.forceTerminate(app.pid);
        }
        ::unsetenv("PROBE_SECRET_FILE");
        ::unsetenv("PROBE_REPORT_FILE");
    }

    // The real services, with the executor of the build and this test's folders.
    LauncherStarter::Services services()
    {
        // Home and the sandboxed start are replaced, so the runner uses this build's sandbox-exec,
        // the scratch profile folder and the test's home. runInBackground lets the start return
        // without waiting for the probe.
        LauncherStarter::Services services = LauncherStarter::Services::system(running, ui);
        services.homeDirectory = home.path();
        services.runSandboxed = [this](const AppBundle& app, const SandboxProfile& profile, const QUuid& id) {
            runner.runInBackground(app, profile, id);
        };
        return services;
    }

    // What the probe reported, once it has.
    QString waitForReport()
    {
        QElapsedTimer limit;
        limit.start();
        // Processing events for at most 10 seconds lets the started process and queued work go on
        // while the test waits for the file.
        while (!QFile::exists(home.path("Out/report.txt")) && limit.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return QString::fromUtf8(home.read("Out/report.txt"));
    }

    // Polls the monitor until the launcher's state is `expected` or 10 seconds have passed.
    RunState pollUntil(RunState expected)
    {
        QElapsedTimer limit;
        limit.start();
        // One poll before the loop means a state that already matches returns without waiting.
        monitor.poll(model);
        while (monitor.runState(probe.id) != expected && limit.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            monitor.poll(model);
        }
        return monitor.runState(probe.id);
    }

    // Runs the stop flow with its real pauses until it ends.
    std::exception_ptr stop()
    {
        bool ended = false;
        std::exception_ptr result;
        // A null exception_ptr means the stop succeeded, which the tests check with EXPECT_FALSE.
        starter.stop(probe, true, [&](std::exception_ptr error) {
            ended = true;
            result = error;
        });
        QElapsedTimer limit;
        limit.start();
        // WaitForMoreEvents sleeps until the stop flow's timed pauses fire; 20 seconds bounds a
        // flow that never calls back.
        while (!ended && limit.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        EXPECT_TRUE(ended);
        return result;
    }

    // Tests running side by side must not see (and stop) each other's probe.
    const QString identifier = "org.example.probe." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    test::TempHome home;
    test::TempHome scratch;
    // The XXXXXX is replaced by random characters, and the folder sits beside the build bundle.
    QTemporaryDir apps{ QString(TESMERIN_BUILD_BUNDLE) + "/../e2e-apps-XXXXXX" };
    UserDefaults defaults{ scratch.path("defaults.json") };
    L10n l10n{ defaults, [] { return QStringList{ QStringLiteral("en") }; } };
    LauncherStore store{ scratch.path("launchers") };
    LauncherViewModel model{ store, home.path(),
        DockStarterGenerator(scratch.path("Applications/Tesmerin"), scratch.path("Tesmerin.app"), home.path()),
        LauncherViewModel::AppIcon(), l10n };
    RunningAppsLinux running;
    MonitorViewModel monitor{ running, ProcessMonitor(home.path()) };
    SandboxRunner runner{ scratch.path("profiles"), home.path(),
        QString(TESMERIN_BUILD_BUNDLE) + "/Contents/Helpers/sandbox-exec" };
    test::FakePlatformUi ui;
    // Members are initialised in declaration order, so services() can already use running, runner,
    // ui and home here. The probe is assigned later, in the constructor body.
    LauncherStarter starter{ services(), l10n };
    Launcher probe;
};

TEST_F(CommandLineStartEndToEnd, StartsTheApplicationProtectedAndStopEndsIt)
{
    QStringList errors;
    const std::optional<int> exitCode
        = runLauncherFromCommandLine({ "/app/Tesmerin", "--run-launcher", Uuid::toString(probe.id) }, starter, store,
            [&](const QString& line) { errors << line; });
    // Exit code 0 with no error lines shows that the command returns once the start is handed off,
    // not when the probe ends.
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // A denied read with an allowed write shows that the sandbox hides the private file but keeps
    // ~/Out writable.
    EXPECT_EQ(waitForReport(), "read=denied\nwrite=ok\n");
    EXPECT_EQ(pollUntil(RunState::runningProtected), RunState::runningProtected);
    ASSERT_EQ(monitor.watchedApps().size(), 1u);
    EXPECT_TRUE(monitor.watchedApps()[0].isProtected);

    EXPECT_FALSE(stop());
    EXPECT_EQ(pollUntil(RunState::notRunning), RunState::notRunning);
    EXPECT_TRUE(running.listFor(identifier).empty());
}

TEST_F(CommandLineStartEndToEnd, TheSameApplicationStartedPlainlyIsUnprotected)
{
    // Starts the bundle's binary directly, with no sandbox. Waiting until it has executed keeps
    // the report and the poll from racing the exec.
    test::UnreapedChildProcess plain(probe.appPath + "/Contents/MacOS/probe", {});
    ASSERT_TRUE(plain.waitUntilExecuted(probe.appPath + "/Contents/MacOS/probe"));
    EXPECT_EQ(waitForReport(), "read=allowed\nwrite=ok\n");
    EXPECT_EQ(pollUntil(RunState::runningUnprotected), RunState::runningUnprotected);
    EXPECT_TRUE(monitor.anyUnprotected());

    // The stop flow also ends a process it did not start protected.
    EXPECT_FALSE(stop());
    EXPECT_TRUE(plain.waitUntilEnded());
    EXPECT_EQ(pollUntil(RunState::notRunning), RunState::notRunning);
}

} // namespace
} // namespace tesmerin
