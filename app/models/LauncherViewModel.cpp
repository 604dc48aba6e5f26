/*
 * Holds the launcher list loaded from the LauncherStore and routes every change through it: each
 * successful write or removal is followed by reload, which replaces the list and emits
 * launchersChanged. Failures are caught and turned into localized error texts instead of reaching
 * the screens. Renames and removals keep the Dock starters in step, and setAccess rewrites a
 * launcher's path zones before handing it to save.
 */
#include "app/models/LauncherViewModel.h"

#include "app/l10n/L10n.h"
#include "core/util/PathUtil.h"
#include "core/util/Uuid.h"

#include <algorithm>

namespace tesmerin {

LauncherViewModel::LauncherViewModel(LauncherStore store, QString homeDirectory, DockStarterGenerator starters,
    AppIcon appIcon, L10n& l10n, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_homeDirectory(std::move(homeDirectory))
    , m_starters(std::move(starters))
    , m_appIcon(std::move(appIcon))
    , m_l10n(l10n)
{
    reload();
}

void LauncherViewModel::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LauncherViewModel::setLaunchers(std::vector<Launcher> launchers)
{
    m_launchers = std::move(launchers);
    emit launchersChanged();
}

void LauncherViewModel::reload()
{
    try {
        // Only the listing can fail into the catch; on failure m_launchers keeps its old contents.
        setLaunchers(m_store.list());
    } catch (const std::exception& error) {
        setErrorMessage(m_l10n.tr(QStringLiteral("error.load"), m_l10n.describe(error)));
        return;
    }
    // Skipped files are reported without failing the load; the readable launchers are already
    // published above.
    const QStringList skipped = m_store.skippedFiles();
    if (!skipped.isEmpty()) {
        setErrorMessage(m_l10n.tr(QStringLiteral("error.skippedFiles"), skipped.join(QStringLiteral(", "))));
    }
}

bool LauncherViewModel::save(const Launcher& launcher)
{
    const auto stored = std::find_if(
        m_launchers.begin(), m_launchers.end(), [&](const Launcher& entry) { return entry.id == launcher.id; });
    // Only a launcher already in the list whose name changed touches starters; a new launcher, or
    // a save under the same name, skips this.
    if (stored != m_launchers.end() && stored->name != launcher.name) {
        const Launcher old = *stored;
        syncStarterOnRename(old, launcher);
    }
    // A starter failure only sets the error text; the store write still happens.
    try {
        m_store.add(launcher);
    } catch (const std::exception& error) {
        setErrorMessage(m_l10n.tr(QStringLiteral("error.save"), m_l10n.describe(error)));
        return false;
    }
    reload();
    return true;
}

void LauncherViewModel::syncStarterOnRename(const Launcher& old, const Launcher& renamed)
{
    if (!m_starters.starterExists(old)) {
        return;
    }
    try {
        m_starters.remove(old);
        m_starters.generate(renamed, m_appIcon ? m_appIcon(renamed.appPath) : std::nullopt);
    } catch (const std::exception& error) {
        setErrorMessage(m_l10n.tr(QStringLiteral("error.starter"), m_l10n.describe(error)));
    }
}

void LauncherViewModel::remove(const Launcher& launcher)
{
    try {
        // The store file goes first; if that throws, the starter is left alone and the list is not
        // reloaded.
        m_store.remove(Uuid::toString(launcher.id));
        if (m_starters.starterExists(launcher)) {
            m_starters.remove(launcher);
        }
    } catch (const std::exception& error) {
        setErrorMessage(m_l10n.tr(QStringLiteral("error.remove"), m_l10n.describe(error)));
        return;
    }
    reload();
}

QString LauncherViewModel::accessKey(const QString& path) const
{
    return PathUtil::expandOrStandardize(path, m_homeDirectory);
}

void LauncherViewModel::setAccess(
    const QString& path, std::optional<ProtectionView::Access> access, const Launcher& launcher)
{
    const QString key = accessKey(path);
    Launcher changed = launcher;
    // Entries are compared in their accessKey form, so every spelling of the same path is removed
    // from all three zones, and the path ends up in at most one zone.
    for (QStringList* zone : { &changed.readPaths, &changed.writePaths, &changed.blockedPaths }) {
        zone->removeIf([&](const QString& entry) { return accessKey(entry) == key; });
    }
    if (access) {
        switch (*access) {
        case ProtectionView::Access::writable:
            changed.writePaths.append(key);
            break;
        case ProtectionView::Access::readOnly:
            changed.readPaths.append(key);
            break;
        case ProtectionView::Access::invisible:
            changed.blockedPaths.append(key);
            break;
        }
    }
    // The save result and any error text are left to save; setAccess returns nothing.
    save(changed);
}

} // namespace tesmerin
