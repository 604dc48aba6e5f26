#include "sandbox/check/SandboxCheck.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

bool procPath(char (&buffer)[64], int32_t pid, const char* entry)
{
    const int length = std::snprintf(buffer, sizeof buffer, "/proc/%d/%s", static_cast<int>(pid), entry);
    return length > 0 && static_cast<size_t>(length) < sizeof buffer;
}

// The answer for a failed look at /proc/<pid>/…: gone, or there but closed to us.
int processFailure(int error)
{
    return error == ENOENT || error == ESRCH ? TESMERIN_SANDBOX_CHECK_NO_PROCESS : TESMERIN_SANDBOX_CHECK_UNKNOWN;
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path` as the process whose root folder is `rootFd` sees it: absolute symbolic links resolve inside that
// root, not ours.
int openInRoot(int rootFd, const char* path)
{
    const char* relative = path + std::strspn(path, "/");
    if (*relative == '\0') {
        relative = ".";
    }
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, relative, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
        return static_cast<int>(fd);
    }
    return ::openat(rootFd, relative, O_PATH | O_CLOEXEC);
}

} // namespace

extern "C" int tesmerin_sandbox_check(int32_t pid, const char* operation)
{
    if (operation != nullptr) {
        return TESMERIN_SANDBOX_CHECK_UNSUPPORTED;
    }
    char theirs[64];
    if (pid <= 0 || !procPath(theirs, pid, "ns/mnt")) {
        return TESMERIN_SANDBOX_CHECK_NO_PROCESS;
    }
    struct stat own { };
    if (::stat("/proc/self/ns/mnt", &own) != 0) {
        return TESMERIN_SANDBOX_CHECK_UNKNOWN;
    }
    struct stat other { };
    if (::stat(theirs, &other) != 0) {
        return processFailure(errno);
    }
    return sameEntry(own, other) ? 0 : 1;
}

extern "C" int tesmerin_sandbox_check_path(int32_t pid, const char* operation, const char* path)
{
    if (operation == nullptr || std::strcmp(operation, "file-read-data") != 0 || path == nullptr || path[0] != '/') {
        return TESMERIN_SANDBOX_CHECK_UNSUPPORTED;
    }
    char rootPath[64];
    if (pid <= 0 || !procPath(rootPath, pid, "root")) {
        return TESMERIN_SANDBOX_CHECK_NO_PROCESS;
    }
    struct stat own { };
    if (::stat(path, &own) != 0) {
        return TESMERIN_SANDBOX_CHECK_UNKNOWN;
    }
    const Descriptor root{ ::open(rootPath, O_PATH | O_DIRECTORY | O_CLOEXEC) };
    if (root.fd < 0) {
        return processFailure(errno);
    }
    const Descriptor target{ openInRoot(root.fd, path) };
    if (target.fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case ELOOP:
        case EXDEV:
            // The path is missing, hidden or out of reach in the process's view: it cannot read our folder.
            return 1;
        default:
            return TESMERIN_SANDBOX_CHECK_UNKNOWN;
        }
    }
    struct stat seen { };
    if (::fstat(target.fd, &seen) != 0) {
        return TESMERIN_SANDBOX_CHECK_UNKNOWN;
    }
    return sameEntry(own, seen) ? 0 : 1;
}
