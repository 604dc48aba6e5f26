/*
 * Memoises executable names per application path in a process-wide hash; only the first request
 * for a path inspects the bundle.
 */
#include "app/flow/LauncherExecutableNameCache.h"

#include "core/sandbox/AppBundle.h"
#include "core/util/PathUtil.h"

#include <QHash>

namespace tesmerin {

namespace {

QHash<QString, QString>& names()
{
    static QHash<QString, QString> map;
    return map;
}

QString inspect(const QString& appPath)
{
    try {
        return AppBundle(appPath).executableName;
    } catch (const std::exception&) {
        // Any exception while reading the bundle falls back to the file name, and that fallback is
        // cached too, so a bundle repaired later keeps it until the process ends.
        return PathUtil::deletingExtension(PathUtil::lastComponent(appPath));
    }
}

} // namespace

QString LauncherExecutableNameCache::name(const Launcher& launcher)
{
    const auto found = names().constFind(launcher.appPath);
    if (found != names().constEnd()) {
        return *found;
    }
    const QString name = inspect(launcher.appPath);
    names().insert(launcher.appPath, name);
    return name;
}

} // namespace tesmerin
