/*
 * Folds per-process checks of the home folder into one AppProtectionState. The read check is
 * injected, so state() can walk the pids with SandboxChecker::readAccess by default or with any
 * other ReadCheck.
 */
#include "core/sandbox/ProcessMonitor.h"

#include <utility>

namespace tesmerin {

ProcessMonitor::ProcessMonitor(QString homeDirectory, ReadCheck check)
    : m_homeDirectory(std::move(homeDirectory))
    , m_check(std::move(check))
{
}

AppProtectionState ProcessMonitor::state(const std::vector<pid_t>& pids) const
{
    bool anyChecked = false;
    for (const pid_t pid : pids) {
        switch (m_check(pid, m_homeDirectory)) {
        case SandboxChecker::ReadAccess::denied:
            anyChecked = true;
            break;
        case SandboxChecker::ReadAccess::noProcess:
            // Ended between listing and checking: it no longer says anything about the application.
            break;
        case SandboxChecker::ReadAccess::allowed:
        case SandboxChecker::ReadAccess::unknown:
            return AppProtectionState::runningUnprotected;
        }
    }
    // Example: with pids {10, 11}, where 10 has ended (noProcess) and 11 is denied, the result is
    // runningProtected. If both had ended, anyChecked stays false and the result is notRunning.
    return anyChecked ? AppProtectionState::runningProtected : AppProtectionState::notRunning;
}

} // namespace tesmerin
