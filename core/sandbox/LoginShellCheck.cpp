#include "core/sandbox/LoginShellCheck.h"

#include "core/util/LockedCache.h"
#include "core/util/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tesmerin {

bool LoginShellCheck::usesLoginBinary(const QString& binaryPath)
{
    static LockedCache<QString, bool> cache;
    return cache.valueFor(binaryPath, [&] { return scanFile(binaryPath); });
}

// Reads the file in chunks rather than mapping it: a file that shrinks while it is read then simply ends early,
// where a mapping would fault on the pages that vanished.
bool LoginShellCheck::scanFile(const QString& path)
{
    // Non-blocking, so that a named pipe at the path cannot stall the caller.
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0) {
        return false;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 || info.st_size > maximumScannedSize) {
        return false;
    }
    const QByteArray needle = loginPath.toLatin1();
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    constexpr size_t chunk = 1 << 20;
    const size_t overlap = size_t(needle.size()) - 1;
    std::vector<char> buffer(chunk + overlap);
    size_t carried = 0;
    qint64 remaining = info.st_size;
    while (remaining > 0) {
        const ssize_t got = ::read(fd, buffer.data() + carried, size_t(std::min<qint64>(remaining, chunk)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        const auto end = buffer.begin() + std::ptrdiff_t(carried + size_t(got));
        if (std::search(buffer.begin(), end, searcher) != end) {
            return true;
        }
        carried = std::min(overlap, carried + size_t(got));
        std::copy(end - std::ptrdiff_t(carried), end, buffer.begin());
        remaining -= got;
    }
    return false;
}

} // namespace tesmerin
