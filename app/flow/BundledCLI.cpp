/*
 * Finds the command-line tool inside the application bundle, taking the bundle from the running
 * executable's folder.
 */
#include "app/flow/BundledCLI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tesmerin {

std::optional<QString> BundledCLI::binaryPath(const QString& bundlePath)
{
    const QString path = QDir(bundlePath).filePath(QStringLiteral("Contents/Helpers/tesmerin"));
    const QFileInfo info(path);
    // A directory or a non-executable file at that path counts as absent.
    if (!info.isFile() || !info.isExecutable()) {
        return std::nullopt;
    }
    return path;
}

QString BundledCLI::runningBundlePath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
}

} // namespace tesmerin
