#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace tesmerin {

// The icon of an application bundle, rendered for a 1024 × 1024 square (aspect kept): the file that the
// bundle's Info.plist names under CFBundleIconFile in Contents/Resources, with ".icns" added when the name has no
// extension. Nothing when the bundle names no icon, names one outside that folder, or the image cannot be read.
std::optional<QImage> applicationIcon(const QString& appPath);

} // namespace tesmerin
