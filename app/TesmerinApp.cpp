/*
 * Wires the application together: TesmerinApp keeps a table of factory functions and builds each
 * model, the starter and the delegate from it on first use, so one instance of each lives for the
 * whole run. The constructor creates the AppDelegate, gives it the model and monitor, and wires
 * the journal to both, which creates those three models at once. The delegate runs the
 * command-line start before launch and, once launch finishes, starts the monitor and decides
 * whether the main window stays. buildScenes shows the main window and, unless a command-line
 * start was requested, creates the tray menu; environment() bundles every shared object for the
 * screens.
 */
#include "app/TesmerinApp.h"

#include "app/flow/CommandLineStart.h"
#include "app/flow/LauncherStarter.h"
#include "app/l10n/L10n.h"
#include "app/models/AuditViewModel.h"
#include "app/models/JournalViewModel.h"
#include "app/models/LauncherViewModel.h"
#include "app/models/MonitorViewModel.h"
#include "app/platform/AppKitBridge.h"
#include "app/platform/ApplicationIcon.h"
#include "app/platform/DockVisibility.h"
#include "app/screens/MainWindow.h"
#include "app/screens/MenuBarItem.h"
#include "app/screens/StatusMenuView.h"
#include "core/util/PathUtil.h"
#include "platform/UserDefaults.h"
#include "platform/linux/RunningAppsLinux.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tesmerin {

namespace {

// Only a stored false keeps the window closed at launch; a missing value compares unequal to
// optional(false), so the window stays open.
const QString kOpenWindowAtLaunch = QStringLiteral("openWindowAtLaunch");

// One RunningAppsLinux for the process, created on the first call and shared by the runningApps
// factory and the AppKitBridge, so both see the same instance.
std::shared_ptr<RunningApps> systemRunningApps()
{
    static const std::shared_ptr<RunningApps> instance = std::make_shared<RunningAppsLinux>();
    return instance;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

AppDelegate::AppDelegate(CommandLineStart commandLineStart, UserDefaults& defaults, TrayAvailable trayAvailable,
                         QObject* parent)
    : QObject(parent)
    , m_commandLineStart(std::move(commandLineStart))
    , m_defaults(defaults)
    , m_trayAvailable(std::move(trayAvailable))
{
}

// Nothing is returned when no command-line start was given or when it did not apply, and the
// normal launch goes on.
std::optional<int> AppDelegate::applicationWillFinishLaunching()
{
    return m_commandLineStart ? m_commandLineStart() : std::nullopt;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The monitor only starts once the application object has set both pointers; a delegate built
    // on its own skips this step.
    if (appModel != nullptr && appMonitor != nullptr) {
        appMonitor->start(*appModel);
    }
    DockVisibility::install();
    // Without a tray the closed window would end the application at once: the window then stays.
    if (m_defaults.boolean(kOpenWindowAtLaunch) == std::optional<bool>(false)
        && !applicationShouldTerminateAfterLastWindowClosed()) {
        // After the current pass of the event loop, so that the window was shown first.
        QTimer::singleShot(0, qApp, &AppDelegate::closeMainWindows);
        // Returning here skips raising the window that is about to be closed.
        return;
    }
    // Otherwise every visible main window is raised and activated.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == MainWindow::identifier && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !m_trayAvailable();
}

void AppDelegate::closeMainWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows and child widgets are skipped.
        if (!window->isWindow() || !window->isVisible()) {
            continue;
        }
        // Matching by title as well catches a main window whose object name was never set.
        if (window->objectName() == MainWindow::identifier || window->windowTitle() == MainWindow::title) {
            window->close();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------

TesmerinApp::Factories TesmerinApp::Factories::system()
{
    Factories factories;
    factories.lang = []() -> L10n& { return L10n::shared(); };
    factories.runningApps = []() -> RunningApps& { return *systemRunningApps(); };
    factories.ui = []() -> PlatformUi& {
        // Function-local static: one bridge for the whole process, built with the same
        // running-apps instance the runningApps factory returns.
        static AppKitBridge bridge(L10n::shared(), systemRunningApps());
        return bridge;
    };
    factories.defaults = []() -> UserDefaults& { return UserDefaults::standard(); };
    // Queried again on each applicationShouldTerminateAfterLastWindowClosed call, so a tray that
    // appears or vanishes later is taken into account.
    factories.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    factories.model = [](TesmerinApp&) {
        return std::make_unique<LauncherViewModel>(LauncherStore(), PathUtil::currentHome(), DockStarterGenerator(),
                                                   applicationIcon, L10n::shared());
    };
    factories.monitor = [](TesmerinApp& app) {
        // Goes through app.runningApps(), so a replaced runningApps factory also reaches the
        // monitor.
        return std::make_unique<MonitorViewModel>(app.runningApps(), ProcessMonitor(PathUtil::currentHome()));
    };
    factories.audit = [] { return std::make_unique<AuditViewModel>(); };
    factories.journal = [] { return std::make_unique<JournalViewModel>(); };
    // The arguments are checked first so that app.starter(), evaluated as a call argument below,
    // is never built in a normal launch.
    factories.commandLineStart = [](const QStringList& arguments, TesmerinApp& app) -> std::optional<int> {
        if (!HeadlessRequest::parse(arguments).requested) {
            return std::nullopt;
        }
        return runLauncherFromCommandLine(arguments, app.starter());
    };
    return factories;
}

TesmerinApp::TesmerinApp(const QStringList& arguments, Factories factories, QObject* parent)
    : QObject(parent)
    , m_factories(std::move(factories))
    , m_arguments(arguments)
{
    // The closure captures this and reads m_factories and m_arguments only when called; the
    // delegate is owned by this object and dies with it.
    m_delegate = std::make_unique<AppDelegate>(
        [this]() -> std::optional<int> {
            return m_factories.commandLineStart ? m_factories.commandLineStart(m_arguments, *this) : std::nullopt;
        },
        m_factories.defaults(), m_factories.trayAvailable);
    // Decided from the arguments alone, independent of which commandLineStart factory is
    // installed.
    m_menuInserted = !HeadlessRequest::parse(m_arguments).requested;
    // These accessor calls create the model and the monitor now, so the delegate's pointers are
    // never dangling or null after construction.
    m_delegate->appModel = &model();
    m_delegate->appMonitor = &monitor();
    journal().wire(monitor(), model());
}

TesmerinApp::~TesmerinApp()
{
    // The scenes refer to the models; they go first.
    m_menuBarItem.reset();
    // The menu bar item is reset first because it was built from the status menu.
    m_statusMenu.reset();
    // QPointer does not own the window, so it is deleted explicitly; if it was already destroyed,
    // data() is null and the delete does nothing.
    delete m_mainWindow.data();
}

LauncherViewModel& TesmerinApp::model()
{
    // Created from the factory on the first call and kept; later calls return the same object.
    // audit, journal and starter follow the same pattern.
    if (!m_model) {
        m_model = m_factories.model(*this);
    }
    return *m_model;
}

MonitorViewModel& TesmerinApp::monitor()
{
    if (!m_monitor) {
        m_monitor = m_factories.monitor(*this);
    }
    return *m_monitor;
}

L10n& TesmerinApp::lang()
{
    if (m_lang == nullptr) {
        // Not owned: the pointer refers to whatever object the lang factory returns.
        m_lang = &m_factories.lang();
    }
    return *m_lang;
}

AuditViewModel& TesmerinApp::audit()
{
    if (!m_audit) {
        m_audit = m_factories.audit();
    }
    return *m_audit;
}

JournalViewModel& TesmerinApp::journal()
{
    if (!m_journal) {
        m_journal = m_factories.journal();
    }
    return *m_journal;
}

RunningApps& TesmerinApp::runningApps()
{
    // Not cached here: each call asks the factory, so the factory alone decides whether one object
    // is shared.
    return m_factories.runningApps();
}

PlatformUi& TesmerinApp::ui()
{
    return m_factories.ui();
}

LauncherStarter& TesmerinApp::starter()
{
    if (!m_starter) {
        // The services are always the system ones; only the running-apps, UI and translation
        // objects come from the factories.
        m_starter = std::make_unique<LauncherStarter>(LauncherStarter::Services::system(runningApps(), ui()), lang());
    }
    return *m_starter;
}

AppEnvironment TesmerinApp::environment()
{
    // Calls every accessor, so building an environment creates any model not yet created.
    return AppEnvironment{model(), monitor(), lang(),  audit(), journal(), starter(), ui(),
                          [this](const QString& identifier) { openWindow(identifier); }};
}

void TesmerinApp::buildScenes()
{
    openWindow(MainWindow::identifier);
    // The tray item is built at most once, because an existing m_menuBarItem blocks a second
    // build.
    if (m_menuInserted && !m_menuBarItem) {
        m_statusMenu = std::make_unique<StatusMenuView>(environment());
        m_menuBarItem = std::make_unique<MenuBarItem>(monitor(), *m_statusMenu);
        m_menuBarItem->setInserted(true);
    }
}

void TesmerinApp::openWindow(const QString& identifier)
{
    // Any identifier other than the main window's is ignored.
    if (identifier != MainWindow::identifier) {
        return;
    }
    // Creates the window again when none was made yet or the QPointer became null after it was
    // destroyed.
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(environment());
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

} // namespace tesmerin
