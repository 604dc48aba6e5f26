#pragma once

#include <QString>

#include <sys/types.h>

namespace tesmerin::SandboxChecker {

// What the sandbox check says about one process reading one path.
enum class ReadAccess {
    allowed, // the process sees and may read the path
    denied, // the path is hidden from the process or out of its reach
    noProcess, // the process has ended (or never existed)
    unknown, // the process exists but could not be inspected
};

// Asks the native check whether the process may read the data of `path` (an absolute path, passed as UTF-8).
ReadAccess readAccess(pid_t pid, const QString& path);

// True only when the check positively answers that the process may not read `path`; a process that cannot be
// checked is not counted as denied.
bool deniesRead(pid_t pid, const QString& path);

// True when the process runs confined in a sandbox of its own.
bool isSandboxed(pid_t pid);

} // namespace tesmerin::SandboxChecker
