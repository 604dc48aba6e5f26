/*
 * Wraps the native sandbox check for single processes and maps its integer results onto
 * ReadAccess.
 */
#include "core/sandbox/SandboxChecker.h"

#include "sandbox/check/SandboxCheck.h"

namespace tesmerin::SandboxChecker {

ReadAccess readAccess(pid_t pid, const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    // A result of 0 means allowed and 1 means denied. The no-process code is told apart, and any
    // other result counts as unknown.
    switch (tesmerin_sandbox_check_path(pid, "file-read-data", utf8.constData())) {
    case 0:
        return ReadAccess::allowed;
    case 1:
        return ReadAccess::denied;
    case TESMERIN_SANDBOX_CHECK_NO_PROCESS:
        return ReadAccess::noProcess;
    default:
        return ReadAccess::unknown;
    }
}

bool deniesRead(pid_t pid, const QString& path)
{
    return readAccess(pid, path) == ReadAccess::denied;
}

bool isSandboxed(pid_t pid)
{
    return tesmerin_sandbox_check(pid, nullptr) == 1;
}

} // namespace tesmerin::SandboxChecker
