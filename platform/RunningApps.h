#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

namespace tesmerin {

// One running process of an application bundle.
struct RunningApp {
    QString bundleIdentifier;
    pid_t pid = 0;
    QString bundlePath;
    QString executablePath;

    bool operator==(const RunningApp&) const = default;
};

// The running application processes, each attributed to the application bundle its executable lies in.
// Use from one thread at a time.
class RunningApps {
public:
    virtual ~RunningApps() = default;

    // Every running process whose executable lies in an application bundle that has a bundle identifier.
    virtual std::vector<RunningApp> list() = 0;

    // Asks a process of the last listings to quit (SIGTERM). False when it could not be signalled: it was never
    // listed, has ended, or its process id now belongs to another process.
    virtual bool terminate(pid_t pid) = 0;

    // Forces the process to quit (SIGKILL); same answer as terminate().
    virtual bool forceTerminate(pid_t pid) = 0;

    // True once the process has ended, also while it lingers as a zombie and once its id has been reused.
    virtual bool isTerminated(pid_t pid) = 0;

    // The entries of list() with exactly this bundle identifier (case-sensitive), in list order.
    std::vector<RunningApp> listFor(const QString& bundleIdentifier);
};

} // namespace tesmerin
