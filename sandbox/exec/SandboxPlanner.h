#pragma once

#include "ProfileParser.h"

#include <map>
#include <string>
#include <vector>

namespace tesmerin {

// One step of the mount plan, applied in order inside the new mount namespace on top of a read-only (or, when the
// profile allows writing to "/", writable) view of the whole system, a fresh /proc and a minimal /dev.
struct MountOp {
    enum class Kind {
        ReadOnlyBind, // the host's entry, read-only
        WritableBind, // the host's entry, writable
        EmptyFolder, // an empty folder (made read-only by a later RemountReadOnly)
        EmptyFile, // an empty read-only file in place of a file or socket
        RemountReadOnly, // makes an EmptyFolder read-only once everything inside it is mounted
    };
    Kind kind = Kind::ReadOnlyBind;
    std::string path;
    bool operator==(const MountOp&) const = default;
};

// Everything the executor does to confine one program, derived from the profile's rules.
struct SandboxPlan {
    bool rootWritable = false;
    std::vector<MountOp> mounts;
    // Own network namespace (loopback only).
    bool isolateNetwork = false;
    // Host port on 127.0.0.1 relayed into the isolated network namespace; 0 for none.
    int proxyPort = 0;
    // Entries found by searching (sockets, multiplexer folders) rather than named by a rule, which the plan hides.
    // One that vanishes before bubblewrap mounts over it is re-created by bubblewrap as an empty stand-in.
    std::vector<std::string> foundEntries;
    // Paths named by rules that do not exist but would be writable: bubblewrap makes an empty folder there to
    // mount over, which stays on the host once the program has ended.
    std::vector<std::string> placeholders;
    bool operator==(const SandboxPlan&) const = default;
};

// A folder searched for socket files that the profile does not let the program connect to.
struct SocketScanRoot {
    std::string path;
    int depth = 1;
};

// What the planner needs from outside the profile.
struct PlannerEnvironment {
    // The program's environment: names the agent, session-bus, display and audio sockets.
    std::map<std::string, std::string> variables;
    // Where sockets are searched in the host's view (read-only grants are searched as well).
    std::vector<SocketScanRoot> socketScanRoots{ { "/run", 6 }, { "/var", 4 }, { "/tmp", 3 } };
    // Depth to which read-only grants are searched for sockets.
    int grantSocketScanDepth = 4;
    // Folders whose entries are tested against the profile's regular-expression rules.
    std::vector<std::string> patternScanRoots{ "/tmp", "/var/tmp", "/run", "/var/folders" };
};

// A rule that cannot be applied on this system; what() names it.
class SandboxPlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SandboxPlanner {
// Turns the last-match-wins rules into an ordered mount plan (parents before children) plus the network and
// signal decisions. Consults the file system: resolves links and tells files from folders and sockets.
SandboxPlan plan(const std::vector<ProfileRule>& rules, const PlannerEnvironment& environment = {});

// "/private/tmp..." and "/private/var..." read as "/tmp..." and "/var...".
std::string linuxSpelling(const std::string& path);

// The program's environment without the executor's own variables and the agent sockets' addresses.
std::map<std::string, std::string> programEnvironment(std::map<std::string, std::string> variables);
} // namespace SandboxPlanner

} // namespace tesmerin
