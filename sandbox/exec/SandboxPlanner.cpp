/*
 * Turns the profile's rules into a mount plan for the sandbox. Planner compiles each rule once,
 * resolving path filters and building regexes, and sorts them into file rules and outbound-network
 * rules with a path filter. run then decides network isolation and the root's state. It visits
 * every path named by a rule, found by a regex search, or forced (hidden sockets, the X authority
 * cookie) in order of depth, and emits a mount only where the wanted state differs from what the
 * nearest planned ancestor already gives. Planner keeps a reference to the environment and
 * pointers into the rules, so both must outlive it.
 */
#include "SandboxPlanner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace tesmerin {

namespace {

using Action = ProfileRule::Action;
using Filter = ProfileRule::Filter;

// Compares whole components: "/tmp" and "/tmp/a" start with "/tmp", but "/tmpx" does not. A prefix
// of "/" accepts any absolute path.
bool startsWithComponent(const std::string& path, const std::string& prefix)
{
    if (prefix == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path == prefix
        || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/');
}

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

// realpath(3) of the deepest existing ancestor, with the missing tail appended unchanged.
std::string resolve(const std::string& path)
{
    // Tries the whole path first, then strips one component at a time until an ancestor resolves.
    // For example, with /tmp a link to /private/tmp and "a" missing, "/tmp/a/b" yields
    // "/private/tmp/a/b"; "." components are dropped from the tail.
    if (auto real = realPath(path)) {
        return *real;
    }
    std::string head = path;
    std::string tail;
    while (head.size() > 1) {
        const size_t slash = head.find_last_of('/');
        const std::string last = head.substr(slash + 1);
        head = slash == 0 ? "/" : head.substr(0, slash);
        if (!last.empty() && last != ".") {
            tail = tail.empty() ? last : last + "/" + tail;
        }
        if (auto real = realPath(head)) {
            // A root ancestor would otherwise produce a double slash.
            return *real == "/" ? "/" + tail : *real + "/" + tail;
        }
    }
    return "/" + tail;
}

// Counts components: "/" is 0, "/a" is 1 and "/a/b" is 2, which is what lets parents be sorted
// before their children.
size_t depth(const std::string& path)
{
    return path == "/" ? 0 : static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

// The spellings under which a Linux path can appear in a profile's regular expressions.
std::vector<std::string> profileSpellings(const std::string& path)
{
    // Profiles may write /tmp and /var under /private, and /run under /var/run. For example,
    // "/run/x" is also tried as "/var/run/x" and "/private/var/run/x".
    std::vector<std::string> out{ path };
    if (startsWithComponent(path, "/tmp") || startsWithComponent(path, "/var")) {
        out.push_back("/private" + path);
    }
    if (startsWithComponent(path, "/run")) {
        out.push_back("/var" + path);
        out.push_back("/private/var" + path);
    }
    return out;
}

// Uses lstat, so a symbolic link counts as neither a folder nor a socket. A missing entry has
// every field false.
struct Entry {
    bool exists = false;
    bool isFolder = false;
    bool isSocketOrFifo = false;
};

Entry inspect(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return { true, S_ISDIR(st.st_mode), S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) };
}

// Entries a search looks at before it gives up on a folder tree, so that a huge tree cannot stall the start.
constexpr size_t kSearchBudget = 100000;

// Lists a folder's entries (not following links) down to `depth` levels, calling `visit` with each entry's path
// and file type (DT_*); returning false from `visit` skips a folder's contents. Stops once `budget` is used up.
template <typename Visit> void walk(const std::string& folder, int depthLeft, size_t& budget, const Visit& visit)
{
    // A depthLeft of 1 lists only the folder's own entries. The budget is passed by reference, so
    // one budget covers the whole tree, subfolders included.
    if (depthLeft <= 0 || budget == 0) {
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (budget == 0) {
            break;
        }
        --budget;
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        unsigned char type = entry->d_type;
        // Some file systems leave d_type unset. lstat then decides, and links and other types are
        // reported as DT_REG, so they are never descended. An entry that vanished meanwhile is
        // skipped, but it still costs budget.
        if (type == DT_UNKNOWN) {
            struct stat st { };
            if (::lstat(path.c_str(), &st) != 0) {
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR
                : S_ISSOCK(st.st_mode) ? DT_SOCK
                : S_ISFIFO(st.st_mode) ? DT_FIFO
                                       : DT_REG;
        }
        if (visit(path, type) && type == DT_DIR) {
            folders.push_back(path);
        }
    }
    ::closedir(dir);
    // Subfolders are walked only after the listing is closed, so only one directory handle is open
    // at a time.
    for (const auto& sub : folders) {
        walk(sub, depthLeft - 1, budget, visit);
    }
}

// rule points into the caller's rules vector. path stays empty for anything other than Subpath and
// Literal filters, and pattern is set only for Regex filters.
struct CompiledRule {
    const ProfileRule* rule;
    std::string path; // resolved Linux path for path filters
    std::optional<std::regex> pattern;
};

enum class State { Hidden, ReadOnly, Writable };

class Planner {
public:
    Planner(const std::vector<ProfileRule>& rules, const PlannerEnvironment& environment)
        : m_environment(environment)
    {
        for (const auto& rule : rules) {
            CompiledRule compiled{ &rule, {}, std::nullopt };
            // Profile paths under /private are read as their Linux spellings and then resolved, so
            // they compare with the resolved paths produced by searches.
            if (rule.filter == Filter::Subpath || rule.filter == Filter::Literal) {
                compiled.path = resolve(SandboxPlanner::linuxSpelling(rule.argument));
            } else if (rule.filter == Filter::Regex) {
                compiled.pattern.emplace(rule.argument, std::regex::ECMAScript);
            }
            // A file-read-metadata-only rule still contributes its path or pattern as a node to
            // decide, although evaluate ignores that operation. A single rule can land in both
            // lists.
            const bool fileRule = rule.hasOperation("file-read*") || rule.hasOperation("file-write*")
                || rule.hasOperation("file-read-data") || rule.hasOperation("file-read-metadata");
            if (fileRule) {
                m_fileRules.push_back(compiled);
            }
            // Outbound rules with a path filter govern connecting to socket files. RemoteIp rules
            // are handled by planNetwork instead.
            if (rule.hasOperation("network-outbound") && rule.filter != Filter::None
                && rule.filter != Filter::RemoteIp) {
                m_socketRules.push_back(compiled);
            }
        }
    }

    SandboxPlan run(const std::vector<ProfileRule>& rules)
    {
        SandboxPlan plan;
        planNetwork(rules, plan);

        // The root is evaluated as a subtree, so Literal rules naming "/" have no effect on it.
        const auto root = evaluate("/", true);
        if (root != State::ReadOnly && root != State::Writable) {
            throw SandboxPlanError("Das Profil verbirgt das ganze Dateisystem; so kann kein Programm laufen");
        }
        plan.rootWritable = root == State::Writable;

        // nodes holds every path to decide. ruleNodes holds the subset named directly by rules,
        // which is what separates placeholders and found entries from rule paths.
        std::set<std::string> nodes;
        std::set<std::string> ruleNodes;
        for (const auto& compiled : m_fileRules) {
            if (!compiled.path.empty()) {
                nodes.insert(compiled.path);
                ruleNodes.insert(compiled.path);
            }
        }
        addPatternMatches(nodes);

        // Forced states override evaluate. Hidden sockets are entered first, and the later emplace
        // never replaces an existing entry, so a cookie path that is also a hidden socket stays
        // hidden.
        std::map<std::string, State> forced;
        for (const auto& socket : socketsToHide()) {
            forced[socket] = State::Hidden;
            m_found.insert(socket);
        }
        // The X11 authority cookie lets the program use the display whose socket stays reachable.
        const std::string xauthority = variable("XAUTHORITY");
        if (!xauthority.empty() && xauthority[0] == '/') {
            // The cookie is resolved so that the bind targets the link's destination. It is bound
            // only when it is not a folder and no rule denies both reading and writing it.
            if (auto real = realPath(xauthority); real && !inspect(*real).isFolder && !blockedByRule(*real)) {
                forced.emplace(*real, State::ReadOnly);
            }
        }
        for (const auto& entry : forced) {
            nodes.insert(entry.first);
        }

        // The set gives lexicographic order, and the stable sort by depth keeps that order within
        // each depth. Every ancestor therefore precedes its descendants, for example "/home"
        // (depth 1) before "/home/u/.ssh" (depth 3).
        std::vector<std::string> ordered(nodes.begin(), nodes.end());
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const std::string& a, const std::string& b) { return depth(a) < depth(b); });

        // Seeding with the root gives every absolute path a covering entry in inheritedState.
        m_applied.push_back({ "/", root });
        std::vector<std::string> remounts;
        for (const auto& node : ordered) {
            if (node == "/" || startsWithComponent(node, "/dev") || startsWithComponent(node, "/proc")) {
                // The executor gives the program a fresh /proc and a minimal /dev of its own.
                continue;
            }
            const Entry entry = inspect(node);
            const auto forcedState = forced.find(node);
            // Folders are evaluated as subtrees. Files and missing paths, whose isFolder is false,
            // also take Literal rules into account.
            const State wanted = forcedState != forced.end() ? forcedState->second : evaluate(node, entry.isFolder);
            const State inherited = inheritedState(node);
            // Redundant mounts are skipped. With a writable root, a writable "/home/u" needs no
            // mount.
            if (wanted == inherited) {
                continue;
            }
            if (!entry.exists) {
                // A path a rule names that is missing can only appear where the program may write; keep that
                // from happening. An entry found by searching that has just gone away needs nothing.
                if (inherited == State::Writable && ruleNodes.count(node) != 0) {
                    // Recorded as Hidden so that deeper nodes compare against an empty read-only
                    // folder rather than the writable parent.
                    plan.mounts.push_back({ MountOp::Kind::EmptyFolder, node });
                    plan.placeholders.push_back(node);
                    remounts.push_back(node);
                    m_applied.push_back({ node, State::Hidden });
                }
                continue;
            }
            switch (wanted) {
            case State::Hidden:
                if (entry.isFolder) {
                    plan.mounts.push_back({ MountOp::Kind::EmptyFolder, node });
                    remounts.push_back(node);
                } else {
                    plan.mounts.push_back({ MountOp::Kind::EmptyFile, node });
                }
                break;
            case State::ReadOnly:
                plan.mounts.push_back({ MountOp::Kind::ReadOnlyBind, node });
                break;
            case State::Writable:
                plan.mounts.push_back({ MountOp::Kind::WritableBind, node });
                break;
            }
            // Recorded after emitting, so that later and deeper nodes inherit this state.
            m_applied.push_back({ node, wanted });
            // Only hidden entries found by a search and not named by a rule are reported.
            if (wanted == State::Hidden && m_found.count(node) != 0 && ruleNodes.count(node) == 0) {
                plan.foundEntries.push_back(node);
            }
        }
        // Remounts come after every other mount, so emptied folders are still writable while mount
        // points for deeper entries are made inside them.
        for (const auto& path : remounts) {
            plan.mounts.push_back({ MountOp::Kind::RemountReadOnly, path });
        }
        return plan;
    }

private:
    struct Applied {
        std::string path;
        State state;
    };

    // Literal rules never match a subtree. A Regex rule matches when any spelling of the path
    // matches. Other filters, such as None and RemoteIp, never match a path.
    static bool matches(const CompiledRule& compiled, const std::string& path, bool subtree)
    {
        switch (compiled.rule->filter) {
        case Filter::Subpath:
            return startsWithComponent(path, compiled.path);
        case Filter::Literal:
            return !subtree && path == compiled.path;
        case Filter::Regex:
            for (const auto& spelling : profileSpellings(path)) {
                if (std::regex_search(spelling, *compiled.pattern)) {
                    return true;
                }
            }
            return false;
        default:
            return false;
        }
    }

    // Last match wins, starting from "(allow default)". For a folder (`subtree`) literal rules do not count:
    // they name the folder entry itself, not what the folder holds.
    State evaluate(const std::string& path, bool subtree) const
    {
        // Defaults to reading and writing. A file-read-data rule can only grant reading; a deny of
        // it leaves read unchanged. Without read the entry is Hidden even where writing is
        // allowed.
        bool read = true;
        bool write = true;
        for (const auto& compiled : m_fileRules) {
            if (!matches(compiled, path, subtree)) {
                continue;
            }
            const ProfileRule& rule = *compiled.rule;
            const bool allow = rule.action == Action::Allow;
            if (rule.hasOperation("file-read*")) {
                read = allow;
            }
            if (rule.hasOperation("file-read-data")) {
                read = read || allow;
            }
            if (rule.hasOperation("file-write*")) {
                write = allow;
            }
        }
        if (!read) {
            return State::Hidden;
        }
        return write ? State::Writable : State::ReadOnly;
    }

    // Whether a rule hides the path for reading and writing alike, as the renderer does for blocked paths.
    bool blockedByRule(const std::string& path) const
    {
        // Rule order and allow rules are ignored: any matching deny that covers both operations
        // counts, and Literal rules count too.
        for (const auto& compiled : m_fileRules) {
            const ProfileRule& rule = *compiled.rule;
            if (rule.action == Action::Deny && rule.hasOperation("file-read*") && rule.hasOperation("file-write*")
                && matches(compiled, path, false)) {
                return true;
            }
        }
        return false;
    }

    bool socketAllowed(const std::string& path) const
    {
        // The last matching outbound rule decides; with no match, connecting is allowed.
        bool allowed = true;
        for (const auto& compiled : m_socketRules) {
            if (matches(compiled, path, false)) {
                allowed = compiled.rule->action == Action::Allow;
            }
        }
        return allowed;
    }

    State inheritedState(const std::string& path) const
    {
        // The newest covering entry is the deepest one, because entries are appended in depth
        // order. The ReadOnly fallback is reached only by paths that no entry covers.
        for (auto it = m_applied.rbegin(); it != m_applied.rend(); ++it) {
            if (startsWithComponent(path, it->path)) {
                return it->state;
            }
        }
        return State::ReadOnly;
    }

    // Entries named by the regular-expression rules: searched where such entries live on Linux.
    void addPatternMatches(std::set<std::string>& nodes)
    {
        std::vector<const CompiledRule*> patterns;
        for (const auto& compiled : m_fileRules) {
            if (compiled.pattern) {
                patterns.push_back(&compiled);
            }
        }
        if (patterns.empty()) {
            return;
        }
        std::set<std::string> roots;
        // Roots are deduplicated after resolving, so two spellings of the same folder are searched
        // once. Roots that do not exist are dropped.
        for (const auto& root : m_environment.patternScanRoots) {
            if (auto real = realPath(root)) {
                roots.insert(*real);
            }
        }
        for (const auto& root : roots) {
            size_t budget = kSearchBudget;
            // Depth 2 covers a root's entries and their children. Each root gets its own budget,
            // and a matching entry is not descended, since its whole subtree is decided by that
            // node.
            walk(root, 2, budget, [&](const std::string& path, unsigned char) {
                for (const auto* compiled : patterns) {
                    if (matches(*compiled, path, false)) {
                        nodes.insert(path);
                        m_found.insert(path);
                        return false;
                    }
                }
                return true;
            });
        }
    }

    std::string variable(const char* name) const
    {
        const auto it = m_environment.variables.find(name);
        // An unset variable reads the same as one set to empty.
        return it == m_environment.variables.end() ? std::string() : it->second;
    }

    // Display and audio sockets stay reachable so that graphical programs work.
    std::set<std::string> displaySockets() const
    {
        std::set<std::string> out;
        const std::string runtime = variable("XDG_RUNTIME_DIR");
        if (!runtime.empty() && runtime[0] == '/') {
            std::string wayland = variable("WAYLAND_DISPLAY");
            if (wayland.empty()) {
                wayland = "wayland-0";
            }
            // An absolute WAYLAND_DISPLAY is used as is. For example, a runtime folder
            // "/run/user/1000" gives "/run/user/1000/wayland-0", ".../pulse/native" and
            // ".../pipewire-0". These are resolved so they compare with the resolved paths that
            // searches report.
            const std::string waylandPath = wayland[0] == '/' ? wayland : runtime + "/" + wayland;
            for (const auto& p : { waylandPath, runtime + "/pulse/native", runtime + "/pipewire-0" }) {
                out.insert(resolve(p));
            }
        }
        return out;
    }

    // Agent and session-bus sockets named by the environment are hidden wherever they are.
    std::set<std::string> secretSockets() const
    {
        std::set<std::string> out;
        const auto add = [&](const std::string& path) {
            if (!path.empty() && path[0] == '/') {
                out.insert(resolve(path));
            }
        };
        add(variable("SSH_AUTH_SOCK"));
        const std::string gpg = variable("GPG_AGENT_INFO");
        // The text before the first colon is taken; without a colon, the whole value is used.
        add(gpg.substr(0, gpg.find(':')));
        const std::string bus = variable("DBUS_SESSION_BUS_ADDRESS");
        // Only "path=" at the start or after ':' or ',' counts, and its value ends at the next ','
        // or ';'. For example, "unix:path=/run/user/1000/bus,guid=x" gives "/run/user/1000/bus";
        // addresses without "path=" add nothing.
        for (size_t at = bus.find("path="); at != std::string::npos; at = bus.find("path=", at + 5)) {
            if (at == 0 || bus[at - 1] == ':' || bus[at - 1] == ',') {
                const size_t end = bus.find_first_of(",;", at);
                add(bus.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
            }
        }
        return out;
    }

    static bool looksLikeAgent(const std::string& path)
    {
        // Matches a last component "agent.<digits>" inside a folder whose name starts with "ssh-",
        // or a name starting with "S.gpg-agent", such as "/tmp/ssh-ab/agent.42".
        static const std::regex agent(R"((^|/)(ssh-[^/]+/agent\.[0-9]+|S\.gpg-agent[^/]*)$)");
        return std::regex_search(path, agent);
    }

    std::set<std::string> socketsToHide() const
    {
        std::set<std::string> out;
        const std::set<std::string> display = displaySockets();
        for (const auto& secret : secretSockets()) {
            // Sockets named by the environment are hidden whenever something exists there,
            // whatever its type.
            if (inspect(secret).exists) {
                out.insert(secret);
            }
        }
        std::vector<SocketScanRoot> roots = m_environment.socketScanRoots;
        for (const auto& compiled : m_fileRules) {
            const ProfileRule& rule = *compiled.rule;
            // Granted folders: read-only ones may hold sockets the program must not reach, writable ones
            // agents' sockets.
            if (rule.action == Action::Allow && rule.hasOperation("file-read*") && rule.filter == Filter::Subpath) {
                roots.push_back({ compiled.path, m_environment.grantSocketScanDepth });
            }
        }
        std::set<std::string> seen;
        for (const auto& root : roots) {
            const auto real = realPath(root.path);
            // Roots are deduplicated after resolving. A granted subtree that duplicates a scan
            // root keeps the depth of whichever appears first.
            if (!real || !seen.insert(*real).second) {
                continue;
            }
            size_t budget = kSearchBudget;
            walk(*real, root.depth, budget, [&](const std::string& path, unsigned char type) {
                if (type != DT_SOCK && type != DT_FIFO) {
                    return true;
                }
                // Display and audio sockets are never hidden, even when an outbound rule denies
                // them or their name looks like an agent's.
                if (display.count(path) == 0 && (!socketAllowed(path) || looksLikeAgent(path))) {
                    out.insert(path);
                }
                return true;
            });
        }
        return out;
    }

    void planNetwork(const std::vector<ProfileRule>& rules, SandboxPlan& plan) const
    {
        bool outboundDenied = false;
        int port = 0;
        for (const auto& rule : rules) {
            const bool any = rule.filter == Filter::None;
            // A blanket deny of any of the three network operations isolates the network. Only an
            // outbound deny resets the relayed port, so a later blanket outbound deny cancels an
            // earlier RemoteIp allow.
            if (rule.action == Action::Deny && any
                && (rule.hasOperation("network-outbound") || rule.hasOperation("network-bind")
                    || rule.hasOperation("network-inbound"))) {
                plan.isolateNetwork = true;
                if (rule.hasOperation("network-outbound")) {
                    outboundDenied = true;
                    port = 0;
                }
            }
            if (rule.action == Action::Allow && rule.filter == Filter::RemoteIp && outboundDenied) {
                // The port is the text after the first colon, for example 8080 from
                // "localhost:8080". An argument without a colon is parsed whole.
                port = std::stoi(rule.argument.substr(rule.argument.find(':') + 1));
            }
        }
        plan.proxyPort = port;
    }

    const PlannerEnvironment& m_environment;
    std::vector<CompiledRule> m_fileRules;
    std::vector<CompiledRule> m_socketRules;
    // Every planned mount's path and state, in emission order, starting with the root.
    std::vector<Applied> m_applied;
    std::set<std::string> m_found;
};

} // namespace

std::string SandboxPlanner::linuxSpelling(const std::string& path)
{
    for (const char* prefix : { "/private/tmp", "/private/var" }) {
        if (startsWithComponent(path, prefix)) {
            // Eight is the length of "/private", so "/private/tmp/x" becomes "/tmp/x". Because
            // components are compared whole, "/private/tmpx" stays unchanged.
            return path.substr(8);
        }
    }
    return path;
}

SandboxPlan SandboxPlanner::plan(const std::vector<ProfileRule>& rules, const PlannerEnvironment& environment)
{
    // The rules are passed to both the constructor and run. The Planner keeps pointers into them
    // and lives only for this call.
    return Planner(rules, environment).run(rules);
}

std::map<std::string, std::string> SandboxPlanner::programEnvironment(std::map<std::string, std::string> variables)
{
    // The session-bus address stays; its socket is hidden by the plan instead.
    for (const char* name : { "TESMERIN_EXEC_STATUS_FD", "TESMERIN_SESSION_DIR", "SSH_AUTH_SOCK", "GPG_AGENT_INFO" }) {
        variables.erase(name);
    }
    return variables;
}

} // namespace tesmerin
