#pragma once

#include "platform/RunningApps.h"

#include <QHash>
#include <QString>

#include <ctime>
#include <optional>
#include <unordered_map>

namespace tesmerin {

// Running applications from the /proc process table: a process whose executable lies directly in
// "X.app/Contents/MacOS/" belongs to bundle X, and the bundle identifier comes from X's Contents/Info.plist.
// Signals go through a pidfd opened after the process has been confirmed to be the one listed (same start time),
// so a process id that was reused meanwhile is never signalled.
class RunningAppsLinux : public RunningApps {
public:
    std::vector<RunningApp> list() override;
    bool terminate(pid_t pid) override;
    bool forceTerminate(pid_t pid) override;
    bool isTerminated(pid_t pid) override;

    // The bundle folder of an executable path ("…/X.app" for "…/X.app/Contents/MacOS/name"), else nothing.
    static std::optional<QString> bundlePathOfExecutable(const QString& executablePath);

private:
    struct Bundle {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        std::optional<QString> identifier;
    };

    std::optional<QString> identifierOfBundle(const QString& bundlePath);
    bool sendSignal(pid_t pid, int signal);

    // Bundle identifiers by bundle path, read again when the Info.plist changes.
    QHash<QString, Bundle> m_bundles;
    // Start time of every process id listed so far; tells a listed process from a later one with the same id.
    std::unordered_map<pid_t, unsigned long long> m_startTimes;
};

} // namespace tesmerin
