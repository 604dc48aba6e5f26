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
// Each listed process is held by a pidfd from the listing on: signals go through it, and it tells when that very
// process has ended, so a process id that was reused meanwhile is never signalled nor taken for the listed one.
// Only listed processes are signalled.
class RunningAppsLinux : public RunningApps {
public:
    RunningAppsLinux() = default;
    ~RunningAppsLinux() override;
    RunningAppsLinux(const RunningAppsLinux&) = delete;
    RunningAppsLinux& operator=(const RunningAppsLinux&) = delete;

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

    // A listed process: its pidfd (-1 once it has ended) and its start time since boot.
    struct Listed {
        int pidfd = -1;
        unsigned long long startTime = 0;
    };

    std::optional<QString> identifierOfBundle(const QString& bundlePath);
    // Holds the scanned process by a pidfd; false when it is no longer the process that was scanned.
    bool track(pid_t pid, unsigned long long startTime);
    bool sendSignal(pid_t pid, int signal);
    static bool hasExited(const Listed& process);
    static void closePidfd(int pidfd);

    // Bundle identifiers by bundle path, read again when the Info.plist changes.
    QHash<QString, Bundle> m_bundles;
    // Every process listed whose id is still in the process table.
    std::unordered_map<pid_t, Listed> m_listed;
};

} // namespace tesmerin
