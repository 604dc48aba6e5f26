/*
 * Tests TesmerinApp, which assembles the models, tray item, status menu and main window. The
 * fixture replaces every factory in its Factories struct: it records creation order in `created`,
 * supplies fake running applications and a scriptable platform UI, and decides through `confined`
 * which process ids pass the sandbox check. The tests cover creation order, command-line mode, the
 * open-window-at-launch setting, the tray symbol, journal sessions, error alerts, the main
 * window's layout and commands, and the status menu. Many effects arrive in a later turn of the
 * event loop, so tests pump events with processEventsFor.
 */
#include "app/TesmerinApp.h"

#include "app/flow/LauncherStarter.h"
#include "app/l10n/L10n.h"
#include "app/models/AuditViewModel.h"
#include "app/models/JournalViewModel.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "app/screens/ContentView.h"
#include "app/screens/MenuBarItem.h"
#include "app/screens/StatusMenuView.h"
#include "fakes/FakePlatformUi.h"
#include "fakes/FakeRunningApps.h"
#include "platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSet>

namespace tesmerin {
namespace {

using RunState = MonitorViewModel::RunState;

// The do/while pumps events at least once, even for zero milliseconds. Each call handles events
// for at most 10 ms before the elapsed time is checked.
void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// A complete application object over a temporary home: real models and store, fake running applications, a
// scriptable window system, and a protection check the test decides.
class TesmerinAppTest : public ::testing::Test {
protected:
    // The app is destroyed first, while the fixture members it references (l10n, fakes, defaults)
    // still exist. Any top-level window still open is then closed so it cannot carry over into the
    // next test.
    ~TesmerinAppTest() override
    {
        app.reset();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->close();
        }
    }

    TesmerinApp::Factories factories()
    {
        TesmerinApp::Factories f;
        // Records "lang" on every call. The creation test expects the entry only once, so the app
        // must call this factory a single time however often lang() is read.
        f.lang = [this]() -> L10n& {
            created << "lang";
            return l10n;
        };
        f.runningApps = [this]() -> RunningApps& { return running; };
        f.ui = [this]() -> PlatformUi& { return ui; };
        f.defaults = [this]() -> UserDefaults& { return defaults; };
        f.trayAvailable = [this] { return trayAvailable; };
        // A real launcher model over a store, a dock-starter generator and app paths, all inside
        // the temporary home.
        f.model = [this](TesmerinApp&) {
            created << "model";
            return std::make_unique<LauncherViewModel>(LauncherStore(home.path("launchers")), home.path(),
                                                       DockStarterGenerator(home.path("Applications/Tesmerin"),
                                                                            home.path("Tesmerin.app")),
                                                       LauncherViewModel::AppIcon(), l10n);
        };
        // A process id in `confined` is reported as read access denied, which the monitor treats
        // as running protected. Any other id runs unprotected.
        f.monitor = [this](TesmerinApp& owner) {
            created << "monitor";
            return std::make_unique<MonitorViewModel>(
                owner.runningApps(), ProcessMonitor(home.path(), [this](pid_t pid, const QString&) {
                    return confined.contains(pid) ? SandboxChecker::ReadAccess::denied
                                                  : SandboxChecker::ReadAccess::allowed;
                }));
        };
        f.audit = [this] {
            created << "audit";
            return std::make_unique<AuditViewModel>();
        };
        f.journal = [this] {
            created << "journal";
            return std::make_unique<JournalViewModel>();
        };
        // Returning an exit code means the app handles the arguments without its interface.
        // std::nullopt means a normal start. Every call records its full argument list, including
        // the program name.
        f.commandLineStart = [this](const QStringList& arguments, TesmerinApp&) -> std::optional<int> {
            commandLines << arguments;
            return arguments.contains("--run-launcher") ? std::optional<int>(7) : std::nullopt;
        };
        return f;
    }

    // A new make constructs the new app before the old one is released. References returned by an
    // earlier call are invalid afterwards.
    TesmerinApp& make(const QStringList& arguments = {"Tesmerin"})
    {
        app = std::make_unique<TesmerinApp>(arguments, factories());
        return *app;
    }

    // Needs `app` to exist already, since the launcher is saved through its model. The fixed
    // creation time keeps saved launchers identical between runs.
    Launcher addLauncher(const QString& name, const QString& bundleIdentifier)
    {
        const Launcher launcher = Launcher::make(QUuid::createUuid(), name, std::nullopt,
                                                 test::makeAppBundle(home.path("Apps"), name, bundleIdentifier), {}, {},
                                                 {}, NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
                                                 QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        EXPECT_TRUE(app->model().save(launcher));
        return launcher;
    }

    // `home` comes first because `defaults` and the factories build paths from it. `app` is
    // declared last, so it is also destroyed before the members it uses.
    test::TempHome home;
    UserDefaults defaults{home.path("defaults.json")};
    L10n l10n{defaults, [] { return QStringList{QStringLiteral("en")}; }};
    test::FakeRunningApps running;
    test::FakePlatformUi ui;
    QSet<pid_t> confined;
    bool trayAvailable = true;
    QStringList created;
    QList<QStringList> commandLines;
    std::unique_ptr<TesmerinApp> app;
};

// Construction creates exactly the model, the monitor and the journal, in that order. The audit
// model and the localisation object are created on first read, each only once, and are appended to
// `created` at that point.
TEST_F(TesmerinAppTest, CreatesLauncherModelMonitorAndJournalOnceInThatOrder)
{
    TesmerinApp& tesmerin = make();
    EXPECT_EQ(created, (QStringList{"model", "monitor", "journal"}));
    EXPECT_EQ(tesmerin.delegate().appModel, &tesmerin.model());
    EXPECT_EQ(tesmerin.delegate().appMonitor, &tesmerin.monitor());
    EXPECT_TRUE(tesmerin.journal().isWired());

    // The localisation object and the audit model come into being when first read, once.
    AuditViewModel* audit = &tesmerin.audit();
    EXPECT_EQ(&tesmerin.audit(), audit);
    EXPECT_EQ(&tesmerin.lang(), &l10n);
    EXPECT_EQ(&tesmerin.lang(), &l10n);
    EXPECT_EQ(&tesmerin.model(), tesmerin.delegate().appModel);
    EXPECT_EQ(created, (QStringList{"model", "monitor", "journal", "audit", "lang"}));
}

// With "--run-launcher" no tray menu is inserted, and finishing launch hands back the factory's 7
// as the exit code. A plain start inserts the menu and returns no exit code.
TEST_F(TesmerinAppTest, CommandLineRequestSkipsTheTrayItemAndEndsWithItsExitCode)
{
    TesmerinApp& headless = make({"Tesmerin", "--run-launcher", "6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B"});
    EXPECT_FALSE(headless.menuInserted());
    EXPECT_EQ(headless.delegate().applicationWillFinishLaunching(), std::optional<int>(7));
    ASSERT_EQ(commandLines.size(), 1);
    EXPECT_EQ(commandLines.front().at(1), QStringLiteral("--run-launcher"));

    TesmerinApp& normal = make({"Tesmerin"});
    EXPECT_TRUE(normal.menuInserted());
    EXPECT_EQ(normal.delegate().applicationWillFinishLaunching(), std::nullopt);
}

// `stored` empty means openWindowAtLaunch is never written. `windowStaysOpen` is what both windows
// titled "Tesmerin" must show after launch.
struct LaunchCase {
    const char* description;
    std::optional<QVariant> stored;
    bool trayAvailable;
    bool windowStaysOpen;
};

void PrintTo(const LaunchCase& c, std::ostream* out)
{
    *out << c.description;
}

class TesmerinAppLaunch : public TesmerinAppTest, public ::testing::WithParamInterface<LaunchCase> { };

TEST_P(TesmerinAppLaunch, OpenWindowAtLaunchDecidesWhetherTheMainWindowStays)
{
    const LaunchCase& c = GetParam();
    if (c.stored) {
        defaults.setValue("openWindowAtLaunch", *c.stored);
    }
    trayAvailable = c.trayAvailable;
    TesmerinApp& tesmerin = make();
    // Only an app without a tray ends when its last window closes.
    EXPECT_EQ(tesmerin.delegate().applicationShouldTerminateAfterLastWindowClosed(), !c.trayAvailable);
    tesmerin.buildScenes();
    // Another window titled like the main window is closed too; one with another identifier and title stays.
    QMainWindow sameTitle;
    sameTitle.setObjectName("other");
    sameTitle.setWindowTitle("Tesmerin");
    sameTitle.show();
    QMainWindow unrelated;
    unrelated.setObjectName("inspector");
    unrelated.setWindowTitle("Inspector");
    unrelated.show();

    tesmerin.delegate().applicationDidFinishLaunching();
    ASSERT_NE(tesmerin.mainWindow(), nullptr);
    // Closing happens in a later pass of the event loop, after the window was shown.
    EXPECT_TRUE(tesmerin.mainWindow()->isVisible());
    // Gives the deferred close time to run.
    processEventsFor(50);
    EXPECT_EQ(tesmerin.mainWindow()->isVisible(), c.windowStaysOpen);
    EXPECT_EQ(sameTitle.isVisible(), c.windowStaysOpen);
    EXPECT_TRUE(unrelated.isVisible());
    EXPECT_TRUE(tesmerin.monitor().isStarted());
}

// Traced cases: the text "false" is not a bool and counts like nothing stored, so the window
// stays. Without a tray the window always stays, even when false is stored.
INSTANTIATE_TEST_SUITE_P(Table, TesmerinAppLaunch,
                         ::testing::Values(LaunchCase{"nothing stored", std::nullopt, true, true},
                                           LaunchCase{"stored true", QVariant(true), true, true},
                                           LaunchCase{"stored false", QVariant(false), true, false},
                                           LaunchCase{"stored as text", QVariant(QStringLiteral("false")), true, true},
                                           // Closing the window would end an application that has no tray item.
                                           LaunchCase{"stored false without a tray", QVariant(false), false, true}));

// Symbols: nothing running gives the half-filled shield. Only protected instances give the filled
// shield. Any unprotected instance gives the exclamation shield. A menu bar item built later shows
// the current symbol and follows subsequent polls.
TEST_F(TesmerinAppTest, TrayIconFollowsTheMonitor)
{
    TesmerinApp& tesmerin = make();
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    const Launcher notes = addLauncher("Notes", "org.example.notes");
    MonitorViewModel& monitor = tesmerin.monitor();
    EXPECT_EQ(MenuBarItem::symbolName(monitor), QStringLiteral("shield.lefthalf.filled"));

    running.add("org.example.mail", 100);
    confined.insert(100);
    monitor.poll(tesmerin.model());
    EXPECT_EQ(MenuBarItem::symbolName(monitor), QStringLiteral("shield.fill"));

    running.add("org.example.notes", 200);
    monitor.poll(tesmerin.model());
    EXPECT_EQ(MenuBarItem::symbolName(monitor), QStringLiteral("exclamationmark.shield"));
    EXPECT_EQ(monitor.runState(mail.id), RunState::runningProtected);
    EXPECT_EQ(monitor.runState(notes.id), RunState::runningUnprotected);

    tesmerin.buildScenes();
    ASSERT_NE(tesmerin.menuBarItem(), nullptr);
    EXPECT_EQ(tesmerin.menuBarItem()->currentSymbol(), QStringLiteral("exclamationmark.shield"));
    running.processes.clear();
    monitor.poll(tesmerin.model());
    EXPECT_EQ(tesmerin.menuBarItem()->currentSymbol(), QStringLiteral("shield.lefthalf.filled"));
}

// Trace: a protected run opens an active session, and running unprotected ends it under the same
// id. Running protected again opens a new id and moves the old session into `past` (size 1). The
// process disappearing ends the new session.
TEST_F(TesmerinAppTest, RunStateChangesOpenAndEndJournalSessions)
{
    TesmerinApp& tesmerin = make();
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    JournalViewModel& journal = tesmerin.journal();

    running.add("org.example.mail", 100);
    confined.insert(100);
    tesmerin.monitor().poll(tesmerin.model());
    // The change is handled in a later turn of the event loop, not inside the poll.
    EXPECT_FALSE(journal.session(mail.id).has_value());
    processEventsFor(20);
    ASSERT_TRUE(journal.session(mail.id).has_value());
    EXPECT_TRUE(journal.session(mail.id)->isActive());
    const QUuid firstRun = journal.session(mail.id)->id;

    // Running unprotected ends the session; running protected again opens a fresh one.
    confined.clear();
    tesmerin.monitor().poll(tesmerin.model());
    processEventsFor(20);
    EXPECT_FALSE(journal.session(mail.id)->isActive());
    EXPECT_EQ(journal.session(mail.id)->id, firstRun);

    confined.insert(100);
    tesmerin.monitor().poll(tesmerin.model());
    processEventsFor(20);
    EXPECT_TRUE(journal.session(mail.id)->isActive());
    EXPECT_NE(journal.session(mail.id)->id, firstRun);
    EXPECT_EQ(journal.journals().constFind(mail.id)->past.size(), 1u);

    running.processes.clear();
    tesmerin.monitor().poll(tesmerin.model());
    processEventsFor(20);
    EXPECT_FALSE(journal.session(mail.id)->isActive());
}

// The alert appears one event-loop turn after the model's error is set. Clicking its only button
// clears the model's error, and the view then drops the alert.
TEST_F(TesmerinAppTest, ErrorAlertShowsTheModelsErrorAndDismissingClearsIt)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    ContentView* content = tesmerin.mainWindow()->contentView();
    EXPECT_EQ(content->errorAlert(), nullptr);

    tesmerin.model().setErrorMessage(QStringLiteral("The launcher could not be saved."));
    processEventsFor(20);
    QMessageBox* alert = content->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(alert->text(), QStringLiteral("The launcher could not be saved."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("OK"));

    alert->buttons().front()->click();
    processEventsFor(20);
    EXPECT_FALSE(tesmerin.model().errorMessage().has_value());
    EXPECT_EQ(content->errorAlert(), nullptr);
}

// The second error is set before the first alert's dismissal has been processed. It must still get
// a visible alert of its own, and the model must keep the second message rather than having it
// cleared by the first dismissal.
TEST_F(TesmerinAppTest, ErrorArrivingRightAfterADismissalGetsItsOwnAlert)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    ContentView* content = tesmerin.mainWindow()->contentView();
    tesmerin.model().setErrorMessage(QStringLiteral("First failure."));
    processEventsFor(20);
    QMessageBox* first = content->errorAlert();
    ASSERT_NE(first, nullptr);

    // The next failure comes before the dismissed alert is gone.
    first->buttons().front()->click();
    tesmerin.model().setErrorMessage(QStringLiteral("Second failure."));
    processEventsFor(20);
    QMessageBox* second = content->errorAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->text(), QStringLiteral("Second failure."));
    EXPECT_EQ(tesmerin.model().errorMessage(), std::optional<QString>(QStringLiteral("Second failure.")));
}

// The window opens at 1100×700 with a 780×520 minimum for its content, and holds five commands
// with fixed shortcuts in this order.
TEST_F(TesmerinAppTest, MainWindowHasItsIdentifierSizesAndCommands)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    MainWindow* window = tesmerin.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tesmerin"));
    EXPECT_EQ(window->size(), QSize(1100, 700));
    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(780, 520));
    QStringList commands;
    for (QAction* action : window->actions()) {
        commands << action->text() + " " + action->shortcut().toString();
    }
    EXPECT_EQ(commands, (QStringList{"Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A",
                                     "Close Window Ctrl+W"}));

    // Closing the window keeps the application object and its models; the window can be opened again.
    window->close();
    EXPECT_FALSE(window->isVisible());
    tesmerin.openWindow("main");
    EXPECT_TRUE(tesmerin.mainWindow()->isVisible());
}

// Each command's object name is its string key. After the language switches, every text must equal
// tr of that key and must differ from before.
TEST_F(TesmerinAppTest, MainWindowCommandsFollowTheInterfaceLanguage)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    const QList<QAction*> commands = tesmerin.mainWindow()->actions();
    ASSERT_EQ(commands.size(), 5);
    QStringList before;
    for (const QAction* command : commands) {
        before << command->text();
    }

    l10n.setSetting(InterfaceLanguage::de);
    ASSERT_EQ(l10n.resolved(), QStringLiteral("de"));
    QStringList after;
    for (const QAction* command : commands) {
        EXPECT_EQ(command->text(), l10n.tr(command->objectName())) << command->objectName().toStdString();
        after << command->text();
    }
    EXPECT_NE(after, before);
}

// Separators become "---", and disabled entries get " (off)".
QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << (action->isSeparator() ? QStringLiteral("---")
                                        : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return texts;
}

// Launchers are listed by name, so Mail comes before Notes even though it was added later. With
// two launchers, entry 3 is "Open overview", which reopens the closed window.
TEST_F(TesmerinAppTest, StatusMenuListsLaunchersBetweenTheFixedItems)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    StatusMenuView* menu = tesmerin.statusMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu->menu()),
              (QStringList{"No launchers yet (off)", "---", "Open overview", "---", "Quit Tesmerin"}));

    addLauncher("Notes", "org.example.notes");
    addLauncher("Mail", "org.example.mail");
    EXPECT_EQ(menuTexts(*menu->menu()), (QStringList{"Mail", "Notes", "---", "Open overview", "---", "Quit Tesmerin"}));

    tesmerin.mainWindow()->close();
    menu->menu()->actions().at(3)->trigger();
    EXPECT_TRUE(tesmerin.mainWindow()->isVisible());
}

// The saved launcher points at a bundle that does not exist, so starting it fails. The failure
// shows as the first, disabled entry, followed by a separator.
TEST_F(TesmerinAppTest, StatusMenuShowsAFailedStartAsItsErrorLine)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    Launcher gone = addLauncher("Gone", "org.example.gone");
    gone.appPath = home.path("Apps/Missing.app");
    ASSERT_TRUE(tesmerin.model().save(gone));

    tesmerin.statusMenu()->start(gone);
    ASSERT_TRUE(tesmerin.statusMenu()->menuError().has_value());
    EXPECT_TRUE(tesmerin.statusMenu()->menuError()->startsWith(QStringLiteral("Start failed: ")));
    const QStringList texts = menuTexts(*tesmerin.statusMenu()->menu());
    EXPECT_EQ(texts.at(0), *tesmerin.statusMenu()->menuError() + " (off)");
    EXPECT_EQ(texts.at(1), QStringLiteral("---"));
}

// The fake UI answers no to the confirmation. The confirmation receives the launcher's name, and
// declining sets no menu error.
TEST_F(TesmerinAppTest, StatusMenuAsksBeforeStartingBesideAnUnprotectedInstance)
{
    TesmerinApp& tesmerin = make();
    tesmerin.buildScenes();
    const Launcher mail = addLauncher("Mail", "org.example.mail");
    running.add("org.example.mail", 100);
    ui.runningBundleIdentifiers.insert("org.example.mail");
    tesmerin.monitor().poll(tesmerin.model());
    ASSERT_EQ(tesmerin.monitor().runState(mail.id), RunState::runningUnprotected);

    ui.answers.push_back(false);
    tesmerin.statusMenu()->start(mail);
    EXPECT_EQ(ui.argumentsOf("confirmUnprotectedStart"), QStringList{"Mail"});
    EXPECT_FALSE(tesmerin.statusMenu()->menuError().has_value());
}

// The signal is emitted synchronously through the meta-object system. Quitting advances the
// generation from 0 to 1 even though nothing was recording.
TEST(AuditViewModel, StopsWhenTheApplicationQuits)
{
    AuditViewModel audit;
    EXPECT_FALSE(audit.isRecording());
    EXPECT_EQ(audit.generation(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(audit.generation(), 1);
    EXPECT_FALSE(audit.isRecording());
}

TEST_F(TesmerinAppTest, ScreenshotOfTheMainWindow)
{
    TesmerinApp& tesmerin = make();
    addLauncher("Mail", "org.example.mail");
    addLauncher("Visual Studio Code", "com.microsoft.VSCode");
    running.add("org.example.mail", 100);
    confined.insert(100);
    tesmerin.buildScenes();
    tesmerin.delegate().applicationDidFinishLaunching();
    processEventsFor(50);

    // Saved in a "screenshots" folder next to the build output directory. Any old file is removed
    // first so the size check applies to the new image.
    const QString folder = QFileInfo(QCoreApplication::applicationDirPath() + "/../screenshots").absoluteFilePath();
    QDir().mkpath(folder);
    const QString file = folder + "/main-window.png";
    QFile::remove(file);
    const QPixmap shot = tesmerin.mainWindow()->grab();
    EXPECT_EQ(shot.size(), QSize(1100, 700));
    ASSERT_TRUE(shot.save(file));
    EXPECT_GT(QFileInfo(file).size(), 0);
}

} // namespace
} // namespace tesmerin
