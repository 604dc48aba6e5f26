#pragma once

#include "SandboxPlanner.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <tuple>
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

    // Which entry is at a path: device, inode and birth time (zero where the file system keeps none); inode
    // numbers alone come back when an entry is removed and another made.
    using EntryIdentity = std::tuple<uint64_t, uint64_t, int64_t, uint32_t>;
    // What is at the given paths and every folder above them now, or nothing where they are missing.
    using PathSnapshot = std::map<std::string, std::optional<EntryIdentity>>;
    static PathSnapshot snapshot(const std::vector<std::string>& paths);

    // Removes what bubblewrap made on the host as mount points for `paths`, as seen against the snapshot taken
    // before it started: an empty regular file or empty folder that was missing then or is another entry now (an
    // entry that vanished and was made anew), and likewise the empty folders above it. Anything that was there
    // before is left alone, and so is anything with content. For an entry itself, one changed at or after `since`
    // counts as made anew as well (inode numbers can come back).
    static void removeStandIns(
        const std::vector<std::string>& paths, const PathSnapshot& before, const struct timespec& since);

    // Exit status when the executor refuses to run the program, and when the program cannot be found.
    static constexpr int refusedStatus = 126;
    static constexpr int notFoundStatus = 127;
};

} // namespace tesmerin
