/*
 * Backs the FileExists test with QFileInfo::exists.
 */
#include "core/util/FileExists.h"

#include <QFileInfo>

namespace tesmerin {

bool fileExistsOnDisk(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace tesmerin
