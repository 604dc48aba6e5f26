/*
 * Builds file-system errors whose what() text is "path: reason", while keeping path and reason
 * apart for callers.
 */
#include "core/util/FileSystemError.h"

#include <cstring>

namespace tesmerin {

FileSystemError::FileSystemError(const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString())
    , m_path(path)
    , m_reason(reason)
{
}

FileSystemError FileSystemError::fromErrno(const QString& path, int error)
{
    // strerror's text is decoded in the local 8-bit encoding, so the reason reads as the system
    // words it, for example for ENOENT.
    return FileSystemError(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace tesmerin
