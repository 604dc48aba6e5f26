#pragma once

#include "SandboxPlanner.h"

#include <ctime>
#include <string>
#include <vector>

namespace tesmerin {

// The executor: `sandbox-exec -f <profile> <program> [arguments...]` runs the program confined by the profile,
// through bubblewrap, or refuses without running anything.
//
// Report to the starter: when TESMERIN_EXEC_STATUS_FD names an inherited descriptor, exactly one line is written
// to it, "ok" once the program itself has been executed inside the sandbox, or "error <message>" when the
// executor refuses. After the program has ended, the session folder named by TESMERIN_SESSION_DIR is removed.
struct SandboxExecutor {
    std::string bwrapPath = "/usr/bin/bwrap";
    // The executor's own program, which bubblewrap runs inside as the last stage.
    std::string executablePath = "/proc/self/exe";

    // Runs the executor with the given arguments (argv[0] included) and environment; returns the exit status.
    int run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) const;

    // bubblewrap's argument list for a plan: `emptyFileFds` holds one readable empty descriptor per EmptyFile
    // mount, in order; `command` is what bubblewrap runs inside.
    static std::vector<std::string> bwrapArguments(const std::string& bwrapPath, const SandboxPlan& plan,
        const std::vector<int>& emptyFileFds, bool unprivileged, const std::vector<std::string>& command);

    // Removes the empty files and folders that bubblewrap made in place of found entries (see
    // SandboxPlan::foundEntries) that vanished before it mounted over them: an empty regular file, or an empty
    // folder, changed at or after `since`. Anything else at those paths is left alone.
    static void removeRecreatedStandIns(const std::vector<std::string>& paths, const struct timespec& since);

    // Exit status when the executor refuses to run the program, and when the program cannot be found.
    static constexpr int refusedStatus = 126;
    static constexpr int notFoundStatus = 127;
};

} // namespace tesmerin
