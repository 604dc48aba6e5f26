#pragma once

#include "core/sandbox/AppProtectionState.h"
#include "core/sandbox/SandboxChecker.h"

#include <QString>

#include <functional>
#include <vector>

namespace tesmerin {

// Turns the per-process sandbox check into one protection state for all processes of an application.
// Stateless; callable from any thread.
class ProcessMonitor {
public:
    using ReadCheck = std::function<SandboxChecker::ReadAccess(pid_t pid, const QString& path)>;

    // `homeDirectory` is the folder whose readability decides protection, used exactly as given.
    explicit ProcessMonitor(QString homeDirectory, ReadCheck check = SandboxChecker::readAccess);

    const QString& homeDirectory() const { return m_homeDirectory; }

    // notRunning for no processes (or only processes that have ended meanwhile); runningProtected when every
    // remaining process is denied reading the home folder; otherwise runningUnprotected, also for a process whose
    // confinement cannot be determined. The walk stops at the first process that is not denied.
    AppProtectionState state(const std::vector<pid_t>& pids) const;

private:
    QString m_homeDirectory;
    ReadCheck m_check;
};

} // namespace tesmerin
