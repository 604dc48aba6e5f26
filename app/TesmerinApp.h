#pragma once

#include "app/AppEnvironment.h"
#include "app/screens/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tesmerin {

class AuditViewModel;
class JournalViewModel;
class L10n;
class LauncherStarter;
class LauncherViewModel;

class MenuBarItem;
class MonitorViewModel;
class PlatformUi;
class RunningApps;
class StatusMenuView;
class UserDefaults;

// Decides between a command-line start and a normal launch, starts the monitor and decides whether the main window
// stays open.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using CommandLineStart = std::function<std::optional<int>()>;
    using TrayAvailable = std::function<bool()>;

    AppDelegate(CommandLineStart commandLineStart, UserDefaults& defaults, TrayAvailable trayAvailable,
                QObject* parent = nullptr);

    // Set by the application object.
    LauncherViewModel* appModel = nullptr;
    MonitorViewModel* appMonitor = nullptr;

    // Runs the command-line start when the arguments ask for one; its exit code then ends the process.
    std::optional<int> applicationWillFinishLaunching();
    // Starts the monitor, keeps the Dock visibility in step with the windows, and either closes the main window
    // (when "openWindowAtLaunch" is stored as false and the tray item is a way back in) or brings the application
    // to the front.
    void applicationDidFinishLaunching();
    // Closing the last window keeps the application running in the tray; without a tray there is no way back in,
    // so then the application quits.
    bool applicationShouldTerminateAfterLastWindowClosed() const;

private:
    static void closeMainWindows();

    CommandLineStart m_commandLineStart;
    UserDefaults& m_defaults;
    TrayAvailable m_trayAvailable;
};

// The application object: owns the long-lived models (each created on first use, one instance for the whole run)
// and the two scenes, the main window and the tray item.
class TesmerinApp : public QObject {
    Q_OBJECT
public:
    // How the models and services come into being; the defaults are the real ones. Tests replace them.
    struct Factories {
        std::function<std::unique_ptr<LauncherViewModel>(TesmerinApp&)> model;
        std::function<std::unique_ptr<MonitorViewModel>(TesmerinApp&)> monitor;
        std::function<L10n&()> lang;
        std::function<std::unique_ptr<AuditViewModel>()> audit;
        std::function<std::unique_ptr<JournalViewModel>()> journal;
        std::function<RunningApps&()> runningApps;
        std::function<PlatformUi&()> ui;
        std::function<UserDefaults&()> defaults;
        // Whether the desktop shows tray items.
        std::function<bool()> trayAvailable;
        // The command-line start; given the arguments and the application object.
        std::function<std::optional<int>(const QStringList&, TesmerinApp&)> commandLineStart;

        static Factories system();
    };

    explicit TesmerinApp(const QStringList& arguments, Factories factories = Factories::system(),
                         QObject* parent = nullptr);
    ~TesmerinApp() override;

    LauncherViewModel& model();
    MonitorViewModel& monitor();
    L10n& lang();
    AuditViewModel& audit();
    JournalViewModel& journal();
    LauncherStarter& starter();
    RunningApps& runningApps();
    PlatformUi& ui();

    AppDelegate& delegate() { return *m_delegate; }
    const QStringList& arguments() const { return m_arguments; }
    // False when the process runs a command-line start: then no tray item is inserted.
    bool menuInserted() const { return m_menuInserted; }

    // Builds the two scenes: the main window (shown) and, while menuInserted() holds, the tray item.
    void buildScenes();
    MainWindow* mainWindow() const { return m_mainWindow; }
    MenuBarItem* menuBarItem() const { return m_menuBarItem.get(); }
    StatusMenuView* statusMenu() const { return m_statusMenu.get(); }

    // Shows the window with the identifier (only "main" exists), creating it again if it was destroyed.
    void openWindow(const QString& identifier);

    AppEnvironment environment();

private:
    Factories m_factories;
    QStringList m_arguments;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<LauncherViewModel> m_model;
    std::unique_ptr<MonitorViewModel> m_monitor;
    L10n* m_lang = nullptr;
    std::unique_ptr<AuditViewModel> m_audit;
    std::unique_ptr<JournalViewModel> m_journal;
    std::unique_ptr<LauncherStarter> m_starter;
    bool m_menuInserted = true;
    QPointer<MainWindow> m_mainWindow;
    std::unique_ptr<StatusMenuView> m_statusMenu;
    std::unique_ptr<MenuBarItem> m_menuBarItem;
};

} // namespace tesmerin
