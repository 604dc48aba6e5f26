#pragma once

#include <string>
#include <sys/types.h>

namespace tesmerin {

// The runner's private folder of one run, removed by the executor once the program has ended.
namespace SessionFolder {
// True for "/tmp/tesmerin-" followed by exactly 8 lower-case hexadecimal digits.
bool hasSessionName(const std::string& path);

// Removes the folder and everything in it when it has a session name and is a real folder (not a link) owned
// by `owner`. Never follows a symbolic link, neither the folder itself nor anything inside it. Returns whether
// the folder is gone.
bool remove(const std::string& path, uid_t owner);
} // namespace SessionFolder

} // namespace tesmerin
