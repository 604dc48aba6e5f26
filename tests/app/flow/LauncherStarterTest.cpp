/*
 * Tests for LauncherStarter's start, stop and protected restart, run against fake services and a
 * fake clock. The fixture inherits the fake services. Each test arranges state on fields such as
 * running, refusal, panelAnswer and duringPanel, then reads what the starter recorded in
 * sandboxedStarts, terminalPlans, panels and shownErrors. Stop and restart finish through a
 * completion callback, and the test advances the fake clock by hand. The starter's record of which
 * launchers have an action in progress is checked after every path, because a stale entry would
 * block the next start.
 */
#include "app/flow/LauncherStarter.h"

#include "app/l10n/L10n.h"
#include "fakes/FakePlatformUi.h"
#include "fakes/FakeStarterServices.h"
#include "platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHash>

#include <chrono>
#include <memory>

namespace tesmerin {
namespace {

using namespace std::chrono_literals;
using Kind = LauncherStarter::Outcome::Kind;
using RunState = MonitorViewModel::RunState;
using test::FakeFlowClock;
using test::FakeRunningApps;
using test::TempHome;

class LauncherStarterTest : public ::testing::Test, public test::FakeStarterServices {
public:
    // Every test starts, stops or restarts this launcher, whose appPath lies under the temporary
    // home's Apps folder; table cases copy it or reset the fakes around it.
    LauncherStarterTest() { mail = mailLauncher(home.path("Apps")); }

    LauncherStarter& starter()
    {
        // Built on first use and then kept for the whole test, so in-progress entries persist
        // across loop cases and are visible to calls made from inside the panel callback.
        if (!m_starter) {
            m_starter = std::make_unique<LauncherStarter>(services(home.path()), l10n, clock.clock());
        }
        return *m_starter;
    }

    // Runs an asynchronous operation and returns what it ended with; fails the test when it did not end.
    template <typename Operation> std::exception_ptr await(Operation operation)
    {
        bool ended = false;
        std::exception_ptr result;
        // The completion must run exactly once; a second call is recorded as a failure rather than
        // overwriting the first result silently.
        operation([&](std::exception_ptr error) {
            EXPECT_FALSE(ended) << "completion called twice";
            ended = true;
            result = error;
        });
        // Runs every pause the operation scheduled on the fake clock, so timed waits of several
        // seconds finish instantly while clock.now still advances.
        clock.runAll();
        // If the completion never ran, the test fails and a null result is returned, which
        // messageOf turns into an empty string.
        EXPECT_TRUE(ended);
        return result;
    }

    // Turns a completion's error into its what() text, or an empty string for a null pointer; an
    // exception not derived from std::exception propagates out of here.
    static QString messageOf(std::exception_ptr error)
    {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::exception& caught) {
            return QString::fromUtf8(caught.what());
        }
        return QString();
    }

    // Builds the expected shell command with the same tool and default link directories under the
    // temporary home, so assertions compare against the starter's own format rather than a
    // literal.
    QString command(const std::optional<QString>& folder) const
    {
        return CommandLineTool(toolPath, CommandLineTool::defaultLinkDirectories(home.path()))
            .bundledShellCommand("mail", folder);
    }

    TempHome home;
    UserDefaults defaults{ home.path("defaults.json") };
    L10n l10n{ defaults, [] { return QStringList{ QStringLiteral("en") }; } };
    Launcher mail;

private:
    std::unique_ptr<LauncherStarter> m_starter;
};

TEST_F(LauncherStarterTest, StartOutcomesFollowTheRunningInstanceAndTheCallersState)
{
    struct Case {
        const char* name;
        bool appRuns;
        bool ignoreRunning;
        std::optional<RunState> currentState;
        Kind expected;
    };
    // Only a running app that is not ignored blocks the start. Only a caller state of
    // runningProtected turns that into alreadyRunningProtected; a missing state and even
    // notRunning both give the unprotected outcome.
    const std::vector<Case> cases{
        { "not running", false, false, std::nullopt, Kind::started },
        { "running, no state", true, false, std::nullopt, Kind::alreadyRunningUnprotected },
        { "running protected", true, false, RunState::runningProtected, Kind::alreadyRunningProtected },
        { "running unprotected", true, false, RunState::runningUnprotected, Kind::alreadyRunningUnprotected },
        { "running, state says not running", true, false, RunState::notRunning, Kind::alreadyRunningUnprotected },
        { "running, ignored", true, true, RunState::runningUnprotected, Kind::started },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's fakes live across loop iterations, so each case clears the running
        // processes and recorded starts first.
        running.processes.clear();
        sandboxedStarts.clear();
        if (c.appRuns) {
            running.add("org.example.mail", 42);
        }
        const LauncherStarter::Outcome outcome = starter().start(mail, c.ignoreRunning, c.currentState, nullptr);
        EXPECT_EQ(outcome, (LauncherStarter::Outcome{ c.expected, std::nullopt }));
        // A started outcome must come from exactly one sandboxed start, carrying the launcher's
        // bundle path, profile and id; every other outcome records none.
        EXPECT_EQ(sandboxedStarts.size(), c.expected == Kind::started ? 1u : 0u);
        if (!sandboxedStarts.empty()) {
            EXPECT_EQ(sandboxedStarts[0].bundlePath, mail.appPath);
            EXPECT_EQ(sandboxedStarts[0].profile, mail.profile());
            EXPECT_EQ(sandboxedStarts[0].launcherID, mail.id);
        }
        // A synchronous start, whatever its outcome, must leave no in-progress entry behind.
        EXPECT_FALSE(starter().isInProgress(mail.id));
    }
}

TEST_F(LauncherStarterTest, RefusalsAndFailuresArePassedOnAndLeaveNoEntryBehind)
{
    struct Case {
        const char* name;
        std::function<void(LauncherStarterTest&)> arrange;
        QString message;
    };
    // The bundle-gone case is recognised by its empty message and is expected as an AppBundleError
    // of kind notFound. The other two cases expect the refusal text or the executor's error text
    // to be passed on unchanged.
    const std::vector<Case> cases{
        { "App Sandbox", [](LauncherStarterTest& t) { t.refusal = ProtectedStart::Refusal::appSandboxed; },
            "This app is signed with Apple's App Sandbox and cannot be started protected." },
        { "bundle gone", [](LauncherStarterTest& t) { QDir(t.mail.appPath).removeRecursively(); }, QString() },
        { "sandboxed start fails",
            [](LauncherStarterTest& t) { t.sandboxedStartError = "the sandbox executor ended without reporting"; },
            "the sandbox executor ended without reporting" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refusal.reset();
        sandboxedStartError.reset();
        // Recreates the bundle every iteration, since the bundle-gone case deletes it.
        test::makeAppBundle(home.path("Apps"), "Mail", "org.example.mail");
        c.arrange(*this);
        bool threw = false;
        // The handlers are tried from most specific to general. Whichever one catches, the throw
        // itself is the requirement, together with no recorded start and no leftover entry.
        try {
            starter().start(mail, true, std::nullopt, nullptr);
        } catch (const LauncherStarter::StartFailure& failure) {
            threw = true;
            EXPECT_EQ(failure.errorDescription(), c.message);
        } catch (const AppBundleError& error) {
            threw = true;
            EXPECT_EQ(error.kind(), AppBundleError::Kind::notFound);
            EXPECT_TRUE(c.message.isEmpty());
        } catch (const std::exception& error) {
            threw = true;
            EXPECT_EQ(QString::fromUtf8(error.what()), c.message);
        }
        EXPECT_TRUE(threw);
        EXPECT_TRUE(sandboxedStarts.empty());
        EXPECT_FALSE(starter().isInProgress(mail.id));
    }
}

TEST_F(LauncherStarterTest, TerminalApplicationsOpenASandboxedShell)
{
    // This refusal sends start down the shell path: no sandboxed start, but a terminal plan or a
    // folder panel.
    refusal = ProtectedStart::Refusal::startsShellViaLogin;
    const QString project = home.mkdir("Projects/site");
    const QString chosen = home.mkdir("Work");
    struct Case {
        const char* name;
        std::function<void(Launcher&)> arrange;
        std::optional<QString> panelAnswer;
        bool asksPanel;
        Kind expected;
        std::optional<QString> commandFolder;
        bool persisted;
        int errors;
    };
    // A working folder already in the shell settings and a write grant both skip the panel; the
    // first yields a command without a folder, the second uses the granted project folder.
    // Otherwise the panel is asked. Cancelling gives cancelled. A chosen folder opens the shell
    // and is persisted once. Choosing home, or a folder in the blocked paths, shows one error and
    // ends cancelled without persisting.
    const std::vector<Case> cases{
        { "working folder in the settings",
            [](Launcher& l) {
                l.shell = ShellSettings();
                l.shell->workingDirectory = "~/Elsewhere";
            },
            std::nullopt, false, Kind::shellOpened, std::nullopt, false, 0 },
        { "a write grant serves as folder", [&](Launcher& l) { l.writePaths = { "~/Projects/site" }; }, std::nullopt,
            false, Kind::shellOpened, project, false, 0 },
        { "panel cancelled", [](Launcher&) {}, std::nullopt, true, Kind::cancelled, std::nullopt, false, 0 },
        { "folder chosen", [](Launcher&) {}, chosen, true, Kind::shellOpened, chosen, true, 0 },
        { "home chosen is refused", [](Launcher&) {}, home.path(), true, Kind::cancelled, std::nullopt, false, 1 },
        { "blocked folder chosen is refused", [&](Launcher& l) { l.blockedPaths = { "~/Work" }; }, chosen, true,
            Kind::cancelled, std::nullopt, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy per case, so arrange never changes the fixture's launcher.
        Launcher launcher = mail;
        c.arrange(launcher);
        panelAnswer = c.panelAnswer;
        panels.clear();
        terminalPlans.clear();
        shownErrors.clear();
        std::vector<Launcher> persisted;

        const LauncherStarter::Outcome outcome = starter().start(
            launcher, false, std::nullopt, [&](const Launcher& changed) { persisted.push_back(changed); });

        EXPECT_EQ(outcome.kind, c.expected);
        EXPECT_EQ(panels.size(), c.asksPanel ? 1 : 0);
        if (c.asksPanel) {
            // The panel receives its title, its button text and the home folder as the starting
            // location, in that order.
            EXPECT_EQ(panels[0], (QStringList{ "Workspace for the sandboxed shell", "Work here", home.path() }));
        }
        EXPECT_EQ(shownErrors.size(), c.errors);
        ASSERT_EQ(persisted.size(), c.persisted ? 1u : 0u);
        if (c.persisted) {
            // The persisted launcher keeps the original id and stores the panel's answer as given,
            // as the shell working directory.
            EXPECT_EQ(persisted[0].shell.value_or(ShellSettings()).workingDirectory, c.panelAnswer);
            EXPECT_EQ(persisted[0].id, launcher.id);
        }
        if (c.expected == Kind::shellOpened) {
            ASSERT_EQ(terminalPlans.size(), 1u);
            // The returned plan is the one handed to the terminal, and every opened shell here
            // expects the fallback terminal.
            EXPECT_EQ(outcome.plan, terminalPlans[0]);
            EXPECT_EQ(terminalPlans[0].command, command(c.commandFolder));
            EXPECT_TRUE(terminalPlans[0].usesFallbackTerminal);
        } else {
            EXPECT_TRUE(terminalPlans.empty());
        }
        // The shell path never goes through the sandboxed start, whatever the case's outcome.
        EXPECT_TRUE(sandboxedStarts.empty());
    }
}

TEST_F(LauncherStarterTest, StartsTheGivenLauncherWhenTheCallersListChangesDuringThePanel)
{
    refusal = ProtectedStart::Refusal::startsShellViaLogin;
    const QString chosen = home.mkdir("Work");
    panelAnswer = chosen;
    // The caller hands over an entry of its own list (as the menu does with the launcher model's), and that list
    // is replaced while the panel runs the event loop; the other launcher would refuse the chosen folder.
    std::vector<Launcher> list{ mail };
    Launcher other = mail;
    other.id = QUuid::createUuid();
    other.shortName = QStringLiteral("notes");
    other.blockedPaths = { "~/Work" };
    // Replaces the very element passed to start by reference while the panel is open. The starter
    // must work from a copy taken before the panel; reading the replaced entry would apply the
    // other launcher's block on ~/Work.
    duringPanel = [&] { list[0] = other; };
    std::vector<Launcher> persisted;

    const LauncherStarter::Outcome outcome = starter().start(
        list[0], false, std::nullopt, [&](const Launcher& changed) { persisted.push_back(changed); });

    EXPECT_EQ(outcome.kind, Kind::shellOpened);
    EXPECT_TRUE(shownErrors.isEmpty());
    ASSERT_EQ(persisted.size(), 1u);
    // The persisted change belongs to the launcher that was passed in, not to the one that
    // replaced it in the list.
    EXPECT_EQ(persisted[0].id, mail.id);
    ASSERT_EQ(terminalPlans.size(), 1u);
    EXPECT_EQ(terminalPlans[0].command, command(chosen));
}

TEST(LauncherStarterSystemServices, AskTheWindowSystemForTheWorkingFolder)
{
    test::FakeRunningApps running;
    test::FakePlatformUi ui;
    // Only one answer is queued, so the second call gets nullopt. Both calls pass the home folder
    // on as the starting location.
    ui.chosenFolders = { QStringLiteral("/home/me/Work") };
    const LauncherStarter::Services services = LauncherStarter::Services::system(running, ui);

    EXPECT_EQ(services.chooseFolder("Workspace", "Work here", "/home/me"), QStringLiteral("/home/me/Work"));
    EXPECT_EQ(services.chooseFolder("Workspace", "Work here", "/home/me"), std::nullopt);
    EXPECT_EQ(ui.argumentsOf("chooseFolder"), (QStringList{ "/home/me", "/home/me" }));
}

TEST_F(LauncherStarterTest, ASecondStartWhileOneWaitsInThePanelIsRefused)
{
    // With this refusal the first start opens the panel, which runs duringPanel while the launcher
    // is still in progress.
    refusal = ProtectedStart::Refusal::startsShellViaLogin;
    std::optional<QString> secondStartError;
    duringPanel = [&] {
        // Clears itself so nested calls that reach the panel cannot run this block again.
        duringPanel = nullptr;
        EXPECT_TRUE(starter().isInProgress(mail.id));
        try {
            starter().start(mail, true, std::nullopt, nullptr);
        } catch (const LauncherStarter::StartFailure& failure) {
            secondStartError = failure.errorDescription();
        }
        bool restartEnded = false;
        // restartProtected reports the in-progress refusal through the completion before
        // returning, not later on the clock.
        starter().restartProtected(mail, false, [&](std::exception_ptr error) {
            restartEnded = true;
            EXPECT_EQ(messageOf(error), "An action for Mail is already in progress.");
        });
        EXPECT_TRUE(restartEnded);
    };
    // No panelAnswer is set, so the outer start ends cancelled once the nested calls have been
    // refused.
    EXPECT_EQ(starter().start(mail, false, std::nullopt, nullptr).kind, Kind::cancelled);
    EXPECT_EQ(secondStartError, QStringLiteral("An action for Mail is already in progress."));
    EXPECT_FALSE(starter().isInProgress(mail.id));
    // Once the refusal is cleared, a normal start succeeds, which shows the cancelled start
    // released its entry.
    refusal.reset();
    EXPECT_EQ(starter().start(mail, false, std::nullopt, nullptr).kind, Kind::started);
}

TEST_F(LauncherStarterTest, StopWaitsPolitelyThenForcesWhenAllowed)
{
    using FakeProcess = FakeRunningApps::Process;
    struct Case {
        const char* name;
        std::optional<FakeRunningApps::Duration> endsAfterTerminate;
        std::optional<FakeRunningApps::Duration> endsAfterForce;
        bool allowForce;
        QString error; // empty: success
        bool forced;
        FakeRunningApps::Duration maxElapsed;
    };
    // The table implies a polite wait capped at 8000 ms and a forced wait of up to 3000 ms. An app
    // that needs 9000 ms without force fails at 8000 ms as not responding. A forced app ending
    // 1000 ms after force gives 8000 + 1000 = 9000 ms. An app that ignores both gives 8000 + 3000
    // = 11000 ms and then the manage-apps message.
    const std::vector<Case> cases{
        { "quits at once", 0ms, 0ms, false, QString(), false, 0ms },
        { "quits after five seconds", 5000ms, 0ms, false, QString(), false, 5000ms },
        { "needs nine seconds, no force", 9000ms, 0ms, false, "App not responding: Mail", false, 8000ms },
        { "ignores quit, forced", std::nullopt, 1000ms, true, QString(), true, 9000ms },
        { "ignores everything", std::nullopt, std::nullopt, true,
            "“Mail“ could not be quit. Allow Tesmerin to manage apps in System Settings → Privacy & Security → App "
            "Management, or quit the app manually.",
            true, 11000ms },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running.processes.clear();
        running.terminateCalls.clear();
        running.forceTerminateCalls.clear();
        // Two processes share the launcher's bundle identifier; the second quits at once. pid 43
        // belongs to another bundle and must never be terminated.
        FakeProcess& first = running.add("org.example.mail", 41);
        first.endsAfterTerminate = c.endsAfterTerminate;
        first.endsAfterForce = c.endsAfterForce;
        FakeProcess& second = running.add("org.example.mail", 42);
        second.endsAfterTerminate = 0ms;
        running.add("org.example.other", 43);
        const FakeRunningApps::Duration start = clock.now;

        const std::exception_ptr error = await([&](auto done) { starter().stop(mail, c.allowForce, done); });

        EXPECT_EQ(messageOf(error), c.error);
        // Terminate goes to every matching pid in list order. Force, when used, goes to both as
        // well, even though pid 42 had already quit.
        EXPECT_EQ(running.terminateCalls, (std::vector<pid_t>{ 41, 42 }));
        EXPECT_EQ(running.forceTerminateCalls, c.forced ? (std::vector<pid_t>{ 41, 42 }) : std::vector<pid_t>{});
        EXPECT_LE(clock.now - start, c.maxElapsed);
        // Elapsed fake time must fall within 200 ms below the expected total, which allows for the
        // step between pauses.
        EXPECT_GE(clock.now - start, c.maxElapsed - 200ms);
        EXPECT_FALSE(running.isTerminated(43));
    }
}

TEST_F(LauncherStarterTest, StopIssuesCarryTheirCaseAndText)
{
    // The process ignores terminate and force is not allowed, so the stop ends with a
    // notResponding issue carrying the display name.
    running.add("org.example.mail", 41).endsAfterTerminate = std::nullopt;
    std::exception_ptr error = await([&](auto done) { starter().stop(mail, false, done); });
    try {
        std::rethrow_exception(error);
    } catch (const LauncherStarter::StopIssue& issue) {
        EXPECT_EQ(issue.kind(), LauncherStarter::StopIssue::Kind::notResponding);
        EXPECT_EQ(issue.name(), "Mail");
        EXPECT_EQ(l10n.describe(issue), "App not responding: Mail");
    }

    // A bundle with an empty identifier cannot be matched to processes; the stop fails with
    // noBundleIdentifier even though force is allowed.
    const QString anonymous = test::makeAppBundle(home.path("Apps"), "Anonymous", "");
    Launcher launcher = mail;
    launcher.appPath = anonymous;
    error = await([&](auto done) { starter().stop(launcher, true, done); });
    try {
        std::rethrow_exception(error);
    } catch (const LauncherStarter::StopIssue& issue) {
        EXPECT_EQ(issue.kind(), LauncherStarter::StopIssue::Kind::noBundleIdentifier);
        EXPECT_EQ(
            l10n.describe(issue), "The app has no bundle identifier — running instances cannot be detected reliably.");
    }
}

TEST_F(LauncherStarterTest, StopWithNothingRunningEndsAtOnce)
{
    // Pauses now queue in clock.pending instead of running when scheduled, so an empty queue
    // proves the stop never waited.
    clock.runPausesAtOnce = false;
    bool ended = false;
    starter().stop(mail, false, [&](std::exception_ptr error) {
        ended = true;
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(clock.pending.empty());
    EXPECT_TRUE(running.terminateCalls.empty());
}

TEST_F(LauncherStarterTest, AnInstanceStartedDuringTheStopFailsTheFinalCheck)
{
    clock.runPausesAtOnce = false;
    running.add("org.example.mail", 41).endsAfterTerminate = 1000ms;
    std::optional<QString> error;
    starter().stop(mail, false, [&](std::exception_ptr e) { error = messageOf(e); });
    // Runs only the first pause, then adds a fresh instance that was not among the terminated
    // pids; the final check still finds a running process and fails.
    clock.runOne();
    running.add("org.example.mail", 50);
    clock.runAll();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith("“Mail“ could not be quit."));
}

TEST_F(LauncherStarterTest, RestartQuitsThenStartsAndKeepsTheLauncherInProgressMeanwhile)
{
    // Pauses queue, so the restart stays part-way through until runAll and its in-progress state
    // can be inspected.
    clock.runPausesAtOnce = false;
    running.add("org.example.mail", 41).endsAfterTerminate = 600ms;
    bool ended = false;
    starter().restartProtected(mail, false, [&](std::exception_ptr error) {
        ended = true;
        EXPECT_FALSE(error) << messageOf(error).toStdString();
        events << QStringLiteral("done");
    });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(starter().isInProgress(mail.id));
    // While the restart waits, a direct start is refused with StartFailure and the entry remains
    // in place.
    EXPECT_THROW(starter().start(mail, true, std::nullopt, nullptr), LauncherStarter::StartFailure);
    EXPECT_TRUE(starter().isInProgress(mail.id));

    clock.runAll();
    EXPECT_TRUE(ended);
    EXPECT_EQ(running.terminateCalls, (std::vector<pid_t>{ 41 }));
    // The expected order puts the protected start before the completion, and only pid 41 was
    // terminated.
    EXPECT_EQ(events, (QStringList{ "start", "done" }));
    EXPECT_FALSE(starter().isInProgress(mail.id));
}

TEST_F(LauncherStarterTest, RestartRefusesBeforeQuittingAnything)
{
    struct Case {
        ProtectedStart::Refusal refusal;
        QString messageStart;
    };
    const std::vector<Case> cases{
        { ProtectedStart::Refusal::appSandboxed, "This app is signed with Apple's App Sandbox" },
        { ProtectedStart::Refusal::startsShellViaLogin, "“Mail“ starts its shell through the setuid program" },
    };
    // An instance is running, so a restart that did not check the refusal first would send it
    // terminate.
    running.add("org.example.mail", 41);
    for (const Case& c : cases) {
        refusal = c.refusal;
        const std::exception_ptr error = await([&](auto done) { starter().restartProtected(mail, true, done); });
        EXPECT_TRUE(messageOf(error).startsWith(c.messageStart)) << messageOf(error).toStdString();
        EXPECT_TRUE(running.terminateCalls.empty());
        EXPECT_TRUE(sandboxedStarts.empty());
        EXPECT_FALSE(starter().isInProgress(mail.id));
    }
}

TEST_F(LauncherStarterTest, RestartPassesOnAStopIssueWithoutStarting)
{
    // The instance ignores terminate and force is off, so the stop issue is passed on and no start
    // follows.
    running.add("org.example.mail", 41).endsAfterTerminate = std::nullopt;
    const std::exception_ptr error = await([&](auto done) { starter().restartProtected(mail, false, done); });
    EXPECT_EQ(messageOf(error), "App not responding: Mail");
    EXPECT_TRUE(sandboxedStarts.empty());
    EXPECT_FALSE(starter().isInProgress(mail.id));
}

} // namespace
} // namespace tesmerin
