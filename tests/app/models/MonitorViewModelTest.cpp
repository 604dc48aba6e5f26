/*
 * Tests for MonitorViewModel, which on each poll matches the fake's running processes to saved
 * launchers by bundle identifier. A read-access check injected through ProcessMonitor decides
 * whether each launcher's app counts as protected. The monitor then reports run-state changes to a
 * callback and publishes watchedApps when the list changes. The fixture records every report
 * together with a snapshot of watchedApps taken at that moment, which shows whether publishing
 * came before or after the reports. Launchers are saved through a lazily created LauncherViewModel
 * in a temporary home, and the confined set controls the check per pid.
 */
#include "app/models/MonitorViewModel.h"

#include "app/l10n/L10n.h"
#include "app/models/LauncherViewModel.h"
#include "fakes/FakeRunningApps.h"
#include "platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/SignalCount.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <memory>

namespace tesmerin {
namespace {

using RunState = MonitorViewModel::RunState;
using WatchedApp = MonitorViewModel::WatchedApp;
using test::FakeRunningApps;
using test::TempHome;

struct Report {
    QUuid launcherID;
    RunState state;
    bool operator==(const Report&) const = default;
};

class MonitorViewModelTest : public ::testing::Test {
protected:
    MonitorViewModelTest()
    {
        monitor.setOnRunStateChange([this](const QUuid& id, RunState state) {
            reports.push_back({ id, state });
            // The list is published only after every report.
            watchedDuringReports.push_back(monitor.watchedApps());
        });
    }

    // A launcher for a fixture bundle with that identifier (none: a bundle without one).
    Launcher addLauncher(const QString& name, const QString& bundleIdentifier, const QString& bundleName = QString())
    {
        const QString bundle
            = test::makeAppBundle(home.path("Apps"), bundleName.isEmpty() ? name : bundleName, bundleIdentifier);
        // The fixture bundle takes bundleName as its folder name when given, otherwise the
        // launcher name; passing an empty identifier produces a bundle without one.
        return addLauncherFor(name, bundle);
    }

    Launcher addLauncherFor(const QString& name, const QString& appPath)
    {
        const Launcher launcher
            = Launcher::make(QUuid::createUuid(), name, std::nullopt, appPath, {}, {}, {}, NetworkPolicy::unrestricted,
                std::nullopt, std::nullopt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        // Saving goes through the model the monitor polls, so the launcher is visible on the next
        // poll.
        EXPECT_TRUE(model().save(launcher));
        return launcher;
    }

    LauncherViewModel& model()
    {
        if (!m_model) {
            m_model = std::make_unique<LauncherViewModel>(LauncherStore(home.path("launchers")), home.path(),
                DockStarterGenerator(home.path("Applications/Tesmerin"), home.path("Tesmerin.app")),
                LauncherViewModel::AppIcon(), l10n);
        }
        return *m_model;
    }

    TempHome home;
    UserDefaults defaults{ home.path("defaults.json") };
    L10n l10n{ defaults, [] { return QStringList{ QStringLiteral("en") }; } };
    FakeRunningApps running;
    // Processes in this set are denied reading the home folder; every other one may read it.
    QSet<pid_t> confined;
    // Pids in confined are denied reading the home folder, which the monitor treats as protected;
    // every other pid counts as unprotected.
    MonitorViewModel monitor{ running, ProcessMonitor(home.path(), [this](pid_t pid, const QString&) {
                                 return confined.contains(pid) ? SandboxChecker::ReadAccess::denied
                                                               : SandboxChecker::ReadAccess::allowed;
                             }) };
    std::vector<Report> reports;
    std::vector<std::vector<WatchedApp>> watchedDuringReports;

private:
    std::unique_ptr<LauncherViewModel> m_model;
};

TEST_F(MonitorViewModelTest, RunStateFollowsTheProcessesPollByPoll)
{
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    struct Step {
        const char* name;
        std::vector<std::pair<pid_t, bool>> processes; // pid, confined
        std::vector<WatchedApp> expected;
        std::vector<RunState> reported;
    };
    // One unconfined process is enough to make the launcher unprotected, and only when all
    // processes are confined is it protected. A process with pid zero is ignored, so that step
    // drops to notRunning and reports it. The step after that reports nothing, since the state was
    // already notRunning.
    const std::vector<Step> steps{
        { "nothing runs", {}, {}, {} },
        { "starts unprotected", { { 100, false } }, { { mail.id, "Mail", false } }, { RunState::runningUnprotected } },
        { "unchanged", { { 100, false } }, { { mail.id, "Mail", false } }, {} },
        { "restarted protected", { { 200, true } }, { { mail.id, "Mail", true } }, { RunState::runningProtected } },
        { "a second process unprotected", { { 200, true }, { 201, false } }, { { mail.id, "Mail", false } },
            { RunState::runningUnprotected } },
        { "both protected", { { 200, true }, { 201, true } }, { { mail.id, "Mail", true } },
            { RunState::runningProtected } },
        { "only an id of zero", { { 0, true } }, {}, { RunState::notRunning } },
        { "ended", {}, {}, {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each step replaces the whole process list and confined set, so a poll sees only that
        // step's processes.
        running.processes.clear();
        confined.clear();
        for (const auto& [pid, isConfined] : step.processes) {
            running.add("org.example.mail", pid);
            if (isConfined) {
                confined.insert(pid);
            }
        }
        reports.clear();
        monitor.poll(model());
        EXPECT_EQ(monitor.watchedApps(), step.expected);
        std::vector<Report> expectedReports;
        for (const RunState state : step.reported) {
            expectedReports.push_back({ mail.id, state });
        }
        EXPECT_EQ(reports, expectedReports);
        // The queried run state must agree with the published list: not running when the list is
        // empty, otherwise the listed protection.
        EXPECT_EQ(monitor.runState(mail.id),
            step.expected.empty()              ? RunState::notRunning
                : step.expected[0].isProtected ? RunState::runningProtected
                                               : RunState::runningUnprotected);
    }
}

TEST_F(MonitorViewModelTest, PublishesOnlyOnChangeAndReportsBeforePublishing)
{
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    test::SignalCount published(&monitor, &MonitorViewModel::watchedAppsChanged);
    monitor.poll(model());
    // A first poll with nothing running publishes nothing, since the list stays empty.
    EXPECT_EQ(published.count, 0);

    running.add("org.example.mail", 10);
    monitor.poll(model());
    EXPECT_EQ(published.count, 1);
    ASSERT_EQ(watchedDuringReports.size(), 1u);
    // The snapshot taken during the first report is still empty, which proves the report came
    // before the list was published.
    EXPECT_TRUE(watchedDuringReports[0].empty());

    monitor.poll(model());
    monitor.poll(model());
    // Polls without any change neither republish nor report again.
    EXPECT_EQ(published.count, 1);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MonitorViewModelTest, ARenameRepublishesWithoutAReport)
{
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    running.add("org.example.mail", 10);
    monitor.poll(model());
    reports.clear();
    test::SignalCount published(&monitor, &MonitorViewModel::watchedAppsChanged);

    Launcher renamed = mail;
    renamed.name = "Post";
    ASSERT_TRUE(model().save(renamed));
    monitor.poll(model());
    // A renamed launcher changes only the listed name, so the list is republished but the
    // unchanged run state is not reported.
    EXPECT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { mail.id, "Post", false } }));
    EXPECT_EQ(published.count, 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MonitorViewModelTest, TwoLaunchersOfOneApplicationAreBothWatched)
{
    const Launcher first = addLauncher("First", "org.example.shared", "Shared");
    const Launcher second = addLauncherFor("Second", first.appPath);
    running.add("org.example.shared", 10);
    confined.insert(10);
    monitor.poll(model());
    // Both launchers share the bundle and its one confined process, so both are listed as
    // protected in save order.
    EXPECT_EQ(
        monitor.watchedApps(), (std::vector<WatchedApp>{ { first.id, "First", true }, { second.id, "Second", true } }));
    EXPECT_TRUE(monitor.anyProtected());
    EXPECT_FALSE(monitor.anyUnprotected());
}

TEST_F(MonitorViewModelTest, SkipsTerminalsBundlesWithoutIdentifierAndMissingBundles)
{
    const Launcher terminal = addLauncher("Terminal", "org.example.terminal");
    // Writes this text as the bundle's executable, which the monitor recognises and skips like a
    // login-based terminal.
    home.write("Apps/Terminal.app/Contents/MacOS/main", QByteArray("exec /usr/bin/login -pf"));
    const Launcher anonymous = addLauncher("Anonymous", "");
    const Launcher missing = addLauncherFor("Missing", home.path("Apps/Missing.app"));
    running.add("org.example.terminal", 10);
    // A process with an empty identifier must not match the bundle that has none; together with
    // the missing bundle, nothing is watched.
    running.add("", 11);
    monitor.poll(model());
    EXPECT_TRUE(monitor.watchedApps().empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(monitor.anyProtected());
    EXPECT_FALSE(monitor.anyUnprotected());
}

TEST_F(MonitorViewModelTest, ABundleInstalledLaterIsWatchedFromThatPollOn)
{
    const Launcher later = addLauncherFor("Later", home.path("Apps/Later.app"));
    running.add("org.example.later", 10);
    monitor.poll(model());
    EXPECT_TRUE(monitor.watchedApps().empty());

    // The bundle is read again on each poll while it is missing, so it is matched as soon as it
    // exists.
    test::makeAppBundle(home.path("Apps"), "Later", "org.example.later");
    monitor.poll(model());
    EXPECT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { later.id, "Later", false } }));
}

TEST_F(MonitorViewModelTest, TheBundleIsReadAgainOnlyWhenItsInfoPlistDateChanges)
{
    const Launcher app = addLauncher("App", "org.example.before");
    const QString infoPlist = app.appPath + "/Contents/Info.plist";
    running.add("org.example.before", 10);
    running.add("org.example.after", 11);
    confined.insert(11);
    monitor.poll(model());
    ASSERT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { app.id, "App", false } }));

    const auto setDate = [&](qint64 seconds) {
        QFile file(infoPlist);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QFileDevice::FileModificationTime));
    };
    // Fixes the date before the rewrite so it can be restored to the identical value afterwards.
    setDate(1600000000);
    monitor.poll(model());
    home.write("Apps/App.app/Contents/Info.plist",
        test::infoPlistXml({ { "CFBundleExecutable", "main" }, { "CFBundleIdentifier", "org.example.after" } }));
    setDate(1600000000);
    monitor.poll(model());
    // The rewrite points to org.example.after, but with the same date the cached identifier is
    // kept, still matching the unconfined pid 10.
    EXPECT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { app.id, "App", false } }));

    setDate(1700000000);
    monitor.poll(model());
    // A new date makes the monitor reread the identifier; it now matches the confined pid 11 and
    // turns protected.
    EXPECT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { app.id, "App", true } }));
}

TEST_F(MonitorViewModelTest, ALauncherRemovedWhileRunningGetsAFinalReport)
{
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    const Launcher notes = addLauncher("Notes", "org.example.notes");
    running.add("org.example.mail", 10);
    running.add("org.example.notes", 11);
    confined.insert(10);
    monitor.poll(model());
    reports.clear();

    model().remove(mail);
    monitor.poll(model());
    EXPECT_EQ(monitor.watchedApps(), (std::vector<WatchedApp>{ { notes.id, "Notes", false } }));
    // Removing a launcher while it runs yields one final notRunning report for it, and only the
    // other launcher stays listed.
    EXPECT_EQ(reports, (std::vector<Report>{ { mail.id, RunState::notRunning } }));
}

TEST_F(MonitorViewModelTest, StartPollsOnceAtOnceAndThenEveryThreeSeconds)
{
    addLauncher("Mail", "org.example.mail");
    running.add("org.example.mail", 10);
    EXPECT_FALSE(monitor.isStarted());
    monitor.start(model());
    EXPECT_TRUE(monitor.isStarted());
    // start polls immediately, so the process list is read once and the running launcher is
    // reported at once.
    EXPECT_EQ(running.listCalls, 1);
    EXPECT_EQ(reports.size(), 1u);

    monitor.start(model());
    // A second start is ignored and creates no second timer.
    EXPECT_EQ(running.listCalls, 1);
    const QList<QTimer*> timers = monitor.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 3000);
    EXPECT_TRUE(timers[0]->isActive());

    // Firing the timer's timeout by hand triggers exactly one more poll.
    QMetaObject::invokeMethod(timers[0], "timeout", Qt::DirectConnection);
    EXPECT_EQ(running.listCalls, 2);
}

TEST_F(MonitorViewModelTest, TicksAfterTheModelIsGoneDoNothing)
{
    auto launchers = std::make_unique<LauncherViewModel>(LauncherStore(home.path("launchers")), home.path(),
        DockStarterGenerator(home.path("Applications/Tesmerin"), home.path("Tesmerin.app")),
        LauncherViewModel::AppIcon(), l10n);
    launchers->save(Launcher::make(QUuid::createUuid(), "Mail", std::nullopt,
        test::makeAppBundle(home.path("Apps"), "Mail", "org.example.mail"), {}, {}, {}, NetworkPolicy::unrestricted,
        std::nullopt, std::nullopt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)));
    monitor.start(*launchers);
    ASSERT_EQ(running.listCalls, 1);
    // Destroys the model while the monitor's timer is still active.
    launchers.reset();
    QTimer* timer = monitor.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    // A tick after the model is gone must not poll, so the process list is not read again.
    EXPECT_EQ(running.listCalls, 1);
}

} // namespace
} // namespace tesmerin
