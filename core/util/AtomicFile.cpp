/*
 * Writes a whole file through QSaveFile: data goes to a temporary file beside the target, and
 * commit() puts it into place. Any failure along the way throws FileSystemError with the path and
 * Qt's reason.
 */
#include "core/util/AtomicFile.h"

#include "core/util/FileSystemError.h"

#include <QFileDevice>
#include <QSaveFile>

namespace tesmerin::AtomicFile {

void write(const QString& path, const QByteArray& bytes, int permissions)
{
    QSaveFile file(path);
    // Never write through to the target directly, not even where the folder forbids creating a temporary file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileSystemError(path, file.errorString());
    }
    // Maps the octal mode bit by bit onto Qt flags, with the owner bits also setting the User
    // flags; 0600 gives read and write to owner and user and nothing to group or others. A
    // negative value keeps Qt's default.
    if (permissions >= 0) {
        QFileDevice::Permissions flags;
        if (permissions & 0400) flags |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
        if (permissions & 0200) flags |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        if (permissions & 0100) flags |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (permissions & 0040) flags |= QFileDevice::ReadGroup;
        if (permissions & 0020) flags |= QFileDevice::WriteGroup;
        if (permissions & 0010) flags |= QFileDevice::ExeGroup;
        if (permissions & 0004) flags |= QFileDevice::ReadOther;
        if (permissions & 0002) flags |= QFileDevice::WriteOther;
        if (permissions & 0001) flags |= QFileDevice::ExeOther;
        file.setPermissions(flags);
    }
    // A short write counts as failure; the reason is taken before cancelWriting discards the
    // temporary file.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemError(path, reason);
    }
    // commit() flushes and renames; when it fails, the target keeps its old content.
    if (!file.commit()) {
        throw FileSystemError(path, file.errorString());
    }
}

} // namespace tesmerin::AtomicFile
