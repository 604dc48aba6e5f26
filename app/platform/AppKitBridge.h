#pragma once

#include "app/platform/PlatformUi.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

namespace tesmerin {

class L10n;
class RunningApps;

// A folder dialog that picks an application bundle: it accepts a folder whose name ends in ".app" and opens any
// other folder instead of accepting it.
class AppBundleDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit AppBundleDialog(QWidget* parent = nullptr);

    static bool isAppBundle(const QString& path);

    void accept() override;
};

// The window-system services for the screens and the start flow, built with Qt widgets.
class AppKitBridge : public PlatformUi {
public:
    enum class Alert { error, unprotectedStart, forceQuit, protectedRestart };

    // The content of one alert: title line, explanation, icon, buttons (the first confirms), and whether the
    // application is brought to the front for it.
    struct AlertSpec {
        QString messageText;
        QString informativeText;
        QMessageBox::Icon icon = QMessageBox::Warning;
        QStringList buttons;
        bool activatesApplication = false;

        bool operator==(const AlertSpec&) const = default;
    };

    // Without running applications, the /proc scan of this system is used.
    explicit AppKitBridge(L10n& l10n, std::shared_ptr<RunningApps> runningApps = nullptr);

    std::optional<QString> chooseApp() override;
    std::optional<QString> chooseFolder(
        const QString& title, const QString& prompt, const QString& startDirectory) override;
    bool isRunning(const std::optional<QString>& bundleIdentifier) override;
    void showError(const QString& message) override;
    bool confirmUnprotectedStart(const QString& appName) override;
    bool confirmForceQuit(const QString& appName) override;
    bool confirmProtectedRestart(const QString& appName) override;

    // The texts of an alert; `argument` is the message for an error and the application's name otherwise.
    AlertSpec alertSpec(Alert alert, const QString& argument) const;
    // The application chooser, set up but not yet shown.
    std::unique_ptr<AppBundleDialog> makeAppChooser() const;
    // The folder chooser (folders only, hidden ones shown), set up but not yet shown.
    static std::unique_ptr<QFileDialog> makeFolderChooser(
        const QString& title, const QString& prompt, const QString& startDirectory);

private:
    // Runs the alert modally; true when its first button was pressed.
    bool run(const AlertSpec& spec) const;

    L10n& m_l10n;
    std::shared_ptr<RunningApps> m_runningApps;
};

} // namespace tesmerin
