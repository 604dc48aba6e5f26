/*
 * Connects the window-system calls of the screens to Qt widgets. AppBundleDialog is a folder
 * dialog that only accepts ".app" folders, and AppKitBridge builds that chooser and a plain folder
 * chooser, asks its RunningApps source whether an application has a live process, and turns each
 * alert kind into an AlertSpec that run() shows modally. Every confirm call goes through
 * alertSpec() and then run(), so its answer is whether the first button was pressed.
 */
#include "app/platform/AppKitBridge.h"

#include "app/l10n/L10n.h"
#include "platform/linux/RunningAppsLinux.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

namespace tesmerin {

AppBundleDialog::AppBundleDialog(QWidget* parent)
    : QFileDialog(parent)
{
    // Bundles are folders here, so the dialog walks folders and is our own rather than the desktop's.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
}

bool AppBundleDialog::isAppBundle(const QString& path)
{
    // The name must be longer than the suffix alone: "Mail.app" (8 characters) is a bundle, and a
    // folder named just ".app" (4) is not. The suffix check ignores case, so "Tool.APP" counts
    // too.
    const QFileInfo info(path);
    return info.isDir() && info.fileName().endsWith(QLatin1String(".app"), Qt::CaseInsensitive)
        && info.fileName().size() > 4;
}

void AppBundleDialog::accept()
{
    const QStringList files = selectedFiles();
    // With no entry or several entries selected, the dialog neither closes nor moves.
    if (files.size() != 1) {
        return;
    }
    if (isAppBundle(files.first())) {
        QFileDialog::accept();
    } else if (QFileInfo(files.first()).isDir()) {
        setDirectory(files.first());
    }
}

AppKitBridge::AppKitBridge(L10n& l10n, std::shared_ptr<RunningApps> runningApps)
    : m_l10n(l10n)
    , m_runningApps(runningApps ? std::move(runningApps) : std::make_shared<RunningAppsLinux>())
{
}

std::unique_ptr<AppBundleDialog> AppKitBridge::makeAppChooser() const
{
    auto dialog = std::make_unique<AppBundleDialog>();
    dialog->setWindowTitle(m_l10n.tr(QStringLiteral("panel.chooseApp.title")));
    dialog->setLabelText(QFileDialog::Accept, m_l10n.tr(QStringLiteral("panel.chooseApp.prompt")));
    dialog->setDirectory(QStringLiteral("/Applications"));
    return dialog;
}

std::optional<QString> AppKitBridge::chooseApp()
{
    const auto dialog = makeAppChooser();
    // A cancel, or any result other than exactly one path, gives nothing.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().size() != 1) {
        return std::nullopt;
    }
    return dialog->selectedFiles().first();
}

std::unique_ptr<QFileDialog> AppKitBridge::makeFolderChooser(
    const QString& title, const QString& prompt, const QString& startDirectory)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, startDirectory);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    return dialog;
}

std::optional<QString> AppKitBridge::chooseFolder(
    const QString& title, const QString& prompt, const QString& startDirectory)
{
    const auto dialog = makeFolderChooser(title, prompt, startDirectory);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().constFirst();
}

bool AppKitBridge::isRunning(const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier) {
        return false;
    }
    // One live process is enough. Processes of the identifier that have already ended are skipped,
    // and an empty list gives false.
    for (const RunningApp& app : m_runningApps->listFor(*bundleIdentifier)) {
        if (!m_runningApps->isTerminated(app.pid)) {
            return true;
        }
    }
    return false;
}

AppKitBridge::AlertSpec AppKitBridge::alertSpec(Alert alert, const QString& argument) const
{
    const QString cancel = m_l10n.tr(QStringLiteral("common.cancel"));
    // Buttons are listed with the confirming one first, and run() treats only the first as true,
    // so the cancel text must stay second.
    switch (alert) {
    case Alert::error:
        return { m_l10n.tr(QStringLiteral("common.error")), argument, QMessageBox::Warning,
            { m_l10n.tr(QStringLiteral("common.ok")) }, false };
    case Alert::unprotectedStart:
        return { m_l10n.tr(QStringLiteral("alert.unprotected.title")),
            m_l10n.tr(QStringLiteral("alert.unprotected.body")), QMessageBox::Warning,
            { m_l10n.tr(QStringLiteral("alert.unprotected.start")), cancel }, true };
    case Alert::forceQuit:
        return { m_l10n.tr(QStringLiteral("alert.forceQuit.title")),
            m_l10n.tr(QStringLiteral("alert.forceQuit.body"), argument), QMessageBox::Critical,
            { m_l10n.tr(QStringLiteral("alert.forceQuit.action")), cancel }, true };
    case Alert::protectedRestart:
        return { m_l10n.tr(QStringLiteral("menu.unprotected"), argument),
            m_l10n.tr(QStringLiteral("bridge.restart.body")), QMessageBox::Warning,
            { m_l10n.tr(QStringLiteral("alert.restart.action")), cancel }, true };
    }
    // Reached only for a value outside the four enumerators. It gives a default spec with no texts
    // and no buttons.
    return {};
}

bool AppKitBridge::run(const AlertSpec& spec) const
{
    QMessageBox box;
    box.setIcon(spec.icon);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(spec.messageText);
    box.setInformativeText(spec.informativeText);
    QAbstractButton* first = nullptr;
    for (const QString& title : spec.buttons) {
        // The first button takes the accept role and becomes the default, so Return confirms. Each
        // later button takes the reject role.
        QPushButton* button = box.addButton(title, first ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (!first) {
            first = button;
            box.setDefaultButton(button);
        }
    }
    if (spec.activatesApplication) {
        // The zero-delay timer fires once exec() has started its event loop, so raise and activate
        // act on a box already on screen. Tying the call to &box drops it if the box is gone.
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
    }
    box.exec();
    // Escape, closing the box, any other button, or a spec with no buttons (first stays null) all
    // give false.
    return first && box.clickedButton() == first;
}

void AppKitBridge::showError(const QString& message)
{
    run(alertSpec(Alert::error, message));
}

bool AppKitBridge::confirmUnprotectedStart(const QString& appName)
{
    return run(alertSpec(Alert::unprotectedStart, appName));
}

bool AppKitBridge::confirmForceQuit(const QString& appName)
{
    return run(alertSpec(Alert::forceQuit, appName));
}

bool AppKitBridge::confirmProtectedRestart(const QString& appName)
{
    return run(alertSpec(Alert::protectedRestart, appName));
}

} // namespace tesmerin
