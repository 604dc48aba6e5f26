#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin::ProtectedPaths {

// The paths no sandboxed program may write: the bundle of the program at `executablePath` (or its folder when it
// lies in no bundle), then the support folder "Library/Application Support/Tesmerin" below `homeDirectory`.
QStringList defaults(const QString& homeDirectory, const std::optional<QString>& executablePath);

// The innermost ".app" folder that holds `path` inside its "Contents" folder; nothing when the innermost ".app"
// component is not followed by "Contents" (outer bundles are not searched).
std::optional<QString> enclosingBundle(const QString& path);

} // namespace tesmerin::ProtectedPaths
