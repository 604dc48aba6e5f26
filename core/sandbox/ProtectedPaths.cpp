/*
 * Lists the default write-protected paths. defaults asks enclosingBundle for the app bundle
 * holding the executable, so the whole bundle is protected rather than only its folder.
 */
#include "core/sandbox/ProtectedPaths.h"

#include "core/util/PathUtil.h"

namespace tesmerin::ProtectedPaths {

QStringList defaults(const QString& homeDirectory, const std::optional<QString>& executablePath)
{
    const QString support = PathUtil::appending(homeDirectory, QStringLiteral("Library/Application Support/Tesmerin"));
    if (!executablePath) {
        return { support };
    }
    // Example: /Applications/X.app/Contents/MacOS/x gives /Applications/X.app, while
    // /usr/local/bin/x lies in no bundle and gives /usr/local/bin.
    const QString bundle = enclosingBundle(*executablePath).value_or(PathUtil::deletingLastComponent(*executablePath));
    return { bundle, support };
}

std::optional<QString> enclosingBundle(const QString& path)
{
    const QStringList parts = PathUtil::components(path);
    // Walking from the last component backwards finds the innermost .app first.
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (!parts[i].endsWith(QLatin1String(".app"))) {
            continue;
        }
        if (i + 1 >= parts.size() || parts[i + 1] != QLatin1String("Contents")) {
            return std::nullopt;
        }
        return PathUtil::join(parts.mid(0, i + 1));
    }
    return std::nullopt;
}

} // namespace tesmerin::ProtectedPaths
