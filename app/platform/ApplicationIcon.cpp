#include "app/platform/ApplicationIcon.h"

#include "core/util/PathUtil.h"
#include "platform/InfoPlist.h"

#include <QFileInfo>

namespace tesmerin {

std::optional<QImage> applicationIcon(const QString& appPath)
{
    const std::optional<QString> name
        = InfoPlist::string(appPath + QStringLiteral("/Contents/Info.plist"), "CFBundleIconFile");
    // The name comes from the bundle: it must stay one file name inside Contents/Resources.
    if (!name || !PathUtil::isPlainComponent(*name)) {
        return std::nullopt;
    }
    QString file = appPath + QStringLiteral("/Contents/Resources/") + *name;
    if (QFileInfo(*name).suffix().isEmpty()) {
        file += QStringLiteral(".icns");
    }
    const QImage image(file);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace tesmerin
