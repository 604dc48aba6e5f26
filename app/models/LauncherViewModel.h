#pragma once

#include "app/l10n/L10n.h"
#include "app/platform/ApplicationIcon.h"
#include "core/dock/DockStarterGenerator.h"
#include "core/launcher/Launcher.h"
#include "core/launcher/LauncherStore.h"
#include "core/launcher/ProtectionView.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tesmerin {

// The one observable list of launchers that every screen shows, with the text of the last failure. Screens change
// launchers only through it; a Dock starter follows its launcher's renaming and removal. Main thread only.
class LauncherViewModel : public QObject {
    Q_OBJECT
public:
    // The icon of the application at a path, rendered for a 1024 × 1024 square, or nothing.
    using AppIcon = std::function<std::optional<QImage>(const QString& appPath)>;

    // Lists the store at once. `starters` is where Dock starters are kept in step; `appIcon` gives the base of a
    // regenerated starter's icon. Without them, the user's starters folder, the bundles' own icons and the
    // application's texts are used.
    LauncherViewModel(LauncherStore store, QString homeDirectory,
        DockStarterGenerator starters = DockStarterGenerator(), AppIcon appIcon = applicationIcon,
        L10n& l10n = L10n::shared(), QObject* parent = nullptr);

    // In the store's order; empty until the first reload.
    const std::vector<Launcher>& launchers() const { return m_launchers; }
    // The text of the last failure. Only the screen that shows it sets it back to nothing.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);

    const LauncherStore& store() const { return m_store; }
    const QString& homeDirectory() const { return m_homeDirectory; }

    // Lists the store again; a failure keeps the previous list. Never clears an earlier error text.
    void reload();

    // Adds or replaces the launcher; true when the store wrote it. A renamed launcher's Dock starter is written
    // anew under the new name first.
    bool save(const Launcher& launcher);

    // Deletes the launcher's file and then its Dock starter.
    void remove(const Launcher& launcher);

    // Moves one path (in the expanded form) into the zone of `access`, or out of every zone, and saves.
    void setAccess(const QString& path, std::optional<ProtectionView::Access> access, const Launcher& launcher);

signals:
    void launchersChanged();
    void errorMessageChanged();

private:
    void syncStarterOnRename(const Launcher& old, const Launcher& renamed);
    void setLaunchers(std::vector<Launcher> launchers);
    QString accessKey(const QString& path) const;

    LauncherStore m_store;
    QString m_homeDirectory;
    DockStarterGenerator m_starters;
    AppIcon m_appIcon;
    L10n& m_l10n;
    std::vector<Launcher> m_launchers;
    std::optional<QString> m_errorMessage;
};

} // namespace tesmerin
