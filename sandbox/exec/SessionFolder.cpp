/*
 * Removes one run's folder under /tmp without following symbolic links. remove checks the name,
 * opens the folder relative to an open /tmp descriptor with O_NOFOLLOW, and checks that it is a
 * folder owned by the given user. removeContents then deletes entries through fstatat, openat and
 * unlinkat relative to already-open folder descriptors, so paths are never resolved anew from the
 * root. Failures are skipped silently, and a folder that keeps entries simply stays.
 */
#include "SessionFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tesmerin {

namespace {

const std::string kPrefix = "/tmp/tesmerin-";

// Deep enough for any session folder; a deeper tree is left for the system's temporary-file cleaning rather
// than risking running out of descriptors.
constexpr int kMaxDepth = 64;

void removeContents(int folder, int depth)
{
    if (depth > kMaxDepth) {
        return;
    }
    // fdopendir takes ownership of its descriptor, and closedir closes it, so a duplicate keeps
    // the caller's descriptor open.
    const int listing = ::dup(folder);
    if (listing < 0) {
        return;
    }
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // Names are gathered before anything is deleted, so removal does not disturb the listing. A
    // subfolder that still holds entries makes its unlinkat fail and stays in place.
    for (const auto& name : names) {
        struct stat st { };
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeContents(sub, depth + 1);
                ::close(sub);
            }
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

} // namespace

bool SessionFolder::hasSessionName(const std::string& path)
{
    // The prefix has 14 characters, so a valid path has exactly 22, for example
    // "/tmp/tesmerin-0a1b2c3d".
    if (path.size() != kPrefix.size() + 8 || path.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    for (size_t i = kPrefix.size(); i < path.size(); ++i) {
        const char c = path[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool SessionFolder::remove(const std::string& path, uid_t owner)
{
    if (!hasSessionName(path)) {
        return false;
    }
    const int tmp = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tmp < 0) {
        return false;
    }
    // Dropping the 5 characters "/tmp/" leaves the bare name to open relative to /tmp.
    const std::string name = path.substr(5);
    bool removed = false;
    const int folder = ::openat(tmp, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        struct stat st { };
        // The ownership check is made on the opened descriptor, so it applies to the very folder
        // whose contents are removed.
        if (::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner) {
            removeContents(folder, 0);
            removed = ::unlinkat(tmp, name.c_str(), AT_REMOVEDIR) == 0;
        }
        ::close(folder);
    }
    ::close(tmp);
    return removed;
}

} // namespace tesmerin
