#pragma once

#include <QString>

#include <functional>

namespace tesmerin {

class AuditViewModel;
class JournalViewModel;
class L10n;
class LauncherStarter;
class LauncherViewModel;
class MonitorViewModel;
class PlatformUi;

// What every screen receives from the application: the shared models, the start flow and the window-system
// services. Screens change launchers only through `model` and start or stop applications only through `starter`.
struct AppEnvironment {
    LauncherViewModel& model;
    MonitorViewModel& monitor;
    L10n& lang;
    AuditViewModel& audit;
    JournalViewModel& journal;
    LauncherStarter& starter;
    PlatformUi& ui;
    // Opens (or brings to the front) the window with the given identifier.
    std::function<void(const QString& identifier)> openWindow;
};

} // namespace tesmerin
