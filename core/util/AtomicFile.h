#pragma once

#include <QByteArray>
#include <QString>

namespace tesmerin::AtomicFile {

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed into place, so readers
// see either the old or the new content, never a part. Throws FileSystemError on failure; nothing partial is left.
// `permissions` (for example 0600) applies to the new file when given; otherwise the usual umask applies.
void write(const QString& path, const QByteArray& bytes, int permissions = -1);

} // namespace tesmerin::AtomicFile
