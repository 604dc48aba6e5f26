#pragma once

#include <QString>

#include <optional>

namespace tesmerin {

// What the screens and the start flow ask of the window system: the panel that picks an application bundle,
// whether an application runs, and the modal alerts. Every call runs on the main thread and blocks it while its
// panel or alert is open.
class PlatformUi {
public:
    virtual ~PlatformUi() = default;

    // The chosen application bundle, or nothing when the panel was cancelled.
    virtual std::optional<QString> chooseApp() = 0;
    // A folder chosen in a panel with that title and confirm-button text, opened at `startDirectory`; nothing when
    // the panel was cancelled.
    virtual std::optional<QString> chooseFolder(
        const QString& title, const QString& prompt, const QString& startDirectory) = 0;
    // True when a process of the application with exactly this bundle identifier runs and has not ended.
    // Without an identifier: false.
    virtual bool isRunning(const std::optional<QString>& bundleIdentifier) = 0;
    // Shows the message as an error; returns once it is dismissed.
    virtual void showError(const QString& message) = 0;
    // True: start a protected instance although the application already runs unprotected.
    virtual bool confirmUnprotectedStart(const QString& appName) = 0;
    // True: force the application to quit.
    virtual bool confirmForceQuit(const QString& appName) = 0;
    // True: quit the unprotected application and start it again protected.
    virtual bool confirmProtectedRestart(const QString& appName) = 0;
};

} // namespace tesmerin
