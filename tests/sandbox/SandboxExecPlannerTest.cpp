// The mount plan derived from rendered profiles: which host paths are bound read-only or writable, hidden behind
// an empty folder or file, and which stay as the parent shows them.
#include "sandbox/exec/ProfileParser.h"
#include "sandbox/exec/SandboxPlanner.h"
#include "tests/sandbox/ExecHarness.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>

using tesmerin::MountOp;
using tesmerin::PlannerEnvironment;
using tesmerin::SandboxPlan;
using tesmerin::SandboxProfile;
using tesmerin::test::ScratchHome;
using Kind = MountOp::Kind;

namespace {

// Most cases deny the network. As the expected mounts show, the profile aggregate reads as read
// grants, write grants, network policy and blocked paths.
const auto kDenied = tesmerin::NetworkPolicy::denied;

// A plan with the host-dependent searches switched off unless the test asks for them.
SandboxPlan planFor(const ScratchHome& home, const SandboxProfile& profile, std::optional<int> port = std::nullopt,
    PlannerEnvironment environment
    = { .variables = {}, .socketScanRoots = {}, .grantSocketScanDepth = 4, .patternScanRoots = {} })
{
    // The profile is written as the renderer's text, and the plan is built from what the parser
    // reads back. Each test therefore covers the text round trip, not just the planner. The port
    // goes to the writer, not to the planner.
    const std::string file = tesmerin::test::writeProfile(home, profile, port);
    QFile in(QString::fromStdString(file));
    in.open(QIODevice::ReadOnly);
    return tesmerin::SandboxPlanner::plan(tesmerin::ProfileParser::parse(in.readAll().toStdString()), environment);
}

// The plan's steps inside the home, with the home written as "~".
std::vector<MountOp> homeSteps(const ScratchHome& home, const SandboxPlan& plan)
{
    // Keeps the plan's order and drops mounts outside the home, such as /tmp, so the cases compare
    // only the home's steps.
    std::vector<MountOp> out;
    const std::string root = home.str();
    for (const auto& op : plan.mounts) {
        if (op.path == root) {
            out.push_back({ op.kind, "~" });
        } else if (op.path.rfind(root + "/", 0) == 0) {
            out.push_back({ op.kind, "~" + op.path.substr(root.size()) });
        }
    }
    return out;
}

std::string describe(const std::vector<MountOp>& ops)
{
    // The array is indexed by Kind's underlying value, so the names must follow the enumerators'
    // declaration order, and a new Kind needs a name here.
    static const char* names[] = { "ro", "rw", "empty-folder", "empty-file", "remount-ro" };
    std::string out;
    for (const auto& op : ops) {
        out += std::string(names[static_cast<int>(op.kind)]) + " " + op.path + "\n";
    }
    return out;
}

// The expected lists fix the order. A hidden home opens with an empty folder over ~ and ends with
// its read-only remount. Shallower paths come before deeper ones, sorted by name within a depth,
// and the remounts of hidden entries come last. In the blocked case, ~/A and ~/Documents (depth
// one) precede ~/A/later and ~/Documents/private (depth two).
TEST(SandboxExecPlanner, TurnsGrantsIntoOrderedMounts)
{
    struct Case {
        const char* name;
        SandboxProfile profile;
        std::vector<MountOp> expected;
    };
    const std::vector<Case> cases{
        { "read, write and blocked inside the hidden home",
            { { "~/Documents" }, { "~/Projects/site" }, kDenied, { "~/.ssh" } },
            { { Kind::EmptyFolder, "~" }, { Kind::ReadOnlyBind, "~/Documents" },
                { Kind::WritableBind, "~/Projects/site" }, { Kind::RemountReadOnly, "~" } } },
        // The scratch home lies in /var/tmp, which is writable already: a writable home needs no mount of its own.
        { "writable home with blocked folder and file", { {}, { "~" }, kDenied, { "~/.ssh", "~/.env" } },
            { { Kind::EmptyFile, "~/.env" }, { Kind::EmptyFolder, "~/.ssh" },
                { Kind::ReadOnlyBind, "~/Library/Application Support/Tesmerin" },
                { Kind::RemountReadOnly, "~/.ssh" } } },
        { "writable folder inside a read-only one is allowed again", { { "~/Work" }, { "~/Work/out" }, kDenied, {} },
            { { Kind::EmptyFolder, "~" }, { Kind::ReadOnlyBind, "~/Work" }, { Kind::WritableBind, "~/Work/out" },
                { Kind::RemountReadOnly, "~" } } },
        { "read-only folder inside a writable one stays read-only", { { "~/A/B" }, { "~/A" }, kDenied, {} },
            { { Kind::EmptyFolder, "~" }, { Kind::WritableBind, "~/A" }, { Kind::ReadOnlyBind, "~/A/B" },
                { Kind::RemountReadOnly, "~" } } },
        { "blocked inside a granted folder, also when it does not exist yet",
            { { "~/Documents" }, { "~/A" }, kDenied, { "~/Documents/private", "~/A/later" } },
            { { Kind::EmptyFolder, "~" }, { Kind::WritableBind, "~/A" }, { Kind::ReadOnlyBind, "~/Documents" },
                { Kind::EmptyFolder, "~/A/later" }, { Kind::EmptyFolder, "~/Documents/private" },
                { Kind::RemountReadOnly, "~" }, { Kind::RemountReadOnly, "~/A/later" },
                { Kind::RemountReadOnly, "~/Documents/private" } } },
        { "grants that do not exist show nothing", { { "~/missing" }, { "~/missing-too" }, kDenied, {} },
            { { Kind::EmptyFolder, "~" }, { Kind::RemountReadOnly, "~" } } },
        { "a link is bound as the folder it names", { {}, { "~/link" }, kDenied, {} },
            { { Kind::EmptyFolder, "~" }, { Kind::WritableBind, "~/real" }, { Kind::RemountReadOnly, "~" } } },
        { "a protected support folder inside a writable home stays read-only", { {}, { "~" }, kDenied, {} },
            { { Kind::ReadOnlyBind, "~/Library/Application Support/Tesmerin" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ScratchHome for each case keeps one case's files out of the next.
        ScratchHome home;
        // Every case gets the same tree, so ~/missing stays absent. The support folder exists
        // everywhere, but it appears as a read-only bind only in the writable-home cases.
        for (const char* folder : { "Documents/private", "Projects/site", "Work/out", "A/B", ".ssh", "real",
                 "Library/Application Support/Tesmerin" }) {
            home.mkdir(folder);
        }
        // .env is a file and .ssh a folder, which is why blocking them yields an empty file and an
        // empty folder respectively.
        home.write(".env", "SECRET=1");
        // The link points at ~/real, and the expected write bind names ~/real, not ~/link.
        QFile::link(home.path("real"), home.path("link"));
        const auto steps = homeSteps(home, planFor(home, c.profile));
        // When the steps differ, describe prints the actual ones, one kind and path per line.
        EXPECT_EQ(steps, c.expected) << describe(steps);
    }
}

TEST(SandboxExecPlanner, TextEncodingFileOnlyWhenItExists)
{
    // With an empty profile, the file must get no bind when absent and exactly one read-only bind
    // when present.
    for (const bool exists : { false, true }) {
        ScratchHome home;
        if (exists) {
            home.write(".CFUserTextEncoding", "0:0");
        }
        const auto steps = homeSteps(home, planFor(home, {}));
        // Here count yields 0 or 1, and turning it into bool lets it be compared with exists.
        const bool bound
            = std::count(steps.begin(), steps.end(), MountOp{ Kind::ReadOnlyBind, "~/.CFUserTextEncoding" });
        EXPECT_EQ(bound, exists) << describe(steps);
    }
}

TEST(SandboxExecPlanner, RootAndTemporaryFolders)
{
    ScratchHome home;
    const SandboxPlan plan = planFor(home, {});
    EXPECT_FALSE(plan.rootWritable);
    // Both temporary folders must be bound writable exactly once, while the root stays read-only.
    for (const char* writable : { "/tmp", "/var/tmp" }) {
        EXPECT_EQ(std::count(plan.mounts.begin(), plan.mounts.end(), MountOp{ Kind::WritableBind, writable }), 1)
            << writable;
    }
    // /dev gets a minimal copy of its own rather than the host's devices.
    for (const auto& op : plan.mounts) {
        // A prefix test without a slash also catches paths such as /devices, so no mounted path
        // may start with /dev at all.
        EXPECT_NE(op.path.rfind("/dev", 0), 0u) << op.path;
    }
}

TEST(SandboxExecPlanner, NetworkDecisions)
{
    struct Case {
        tesmerin::NetworkPolicy policy;
        std::optional<int> port;
        bool isolated;
        int relayed;
    };
    // A relay port is set only when the network is denied and a port was given. 0 stands for no
    // relay, and an unrestricted policy ignores the port.
    const std::vector<Case> cases{
        { tesmerin::NetworkPolicy::unrestricted, std::nullopt, false, 0 },
        { tesmerin::NetworkPolicy::unrestricted, 8080, false, 0 },
        { kDenied, std::nullopt, true, 0 },
        { kDenied, 8080, true, 8080 },
    };
    for (const auto& c : cases) {
        ScratchHome home;
        SandboxProfile profile;
        profile.networkPolicy = c.policy;
        const SandboxPlan plan = planFor(home, profile, c.port);
        EXPECT_EQ(plan.isolateNetwork, c.isolated);
        EXPECT_EQ(plan.proxyPort, c.relayed);
    }
}

int makeSocket(const QString& path)
{
    // Binding creates the socket's entry in the file system. The descriptor is returned so the
    // test can close it later. Paths are cut to the size of sun_path minus one, so the scratch
    // paths must fit.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(SandboxExecPlanner, HidesSocketsOutsideTheAllowedPaths)
{
    ScratchHome home;
    home.mkdir("run/user/1000/pulse");
    home.mkdir("run/app");
    home.mkdir("Documents");
    home.mkdir("Projects");
    home.mkdir("agent");
    // Each flag says whether the planner must hide that socket with an empty file and also list it
    // in foundEntries. Both checks below must agree with it.
    const std::vector<std::pair<QString, bool>> sockets{
        { "run/app/service.sock", true }, // not under an allowed path
        { "run/user/1000/bus", true }, // the session bus
        { "run/user/1000/wayland-0", false }, // display
        { "run/user/1000/pulse/native", false }, // audio
        { "Documents/read-only.sock", true }, // in a read-only grant
        { "Projects/writable.sock", false }, // in a write grant: connections allowed
        { "Projects/S.gpg-agent", true }, // an agent, although in a write grant
        { "agent/ssh.sock", true }, // named by SSH_AUTH_SOCK
        { "elsewhere.sock", false }, // inside the hidden home: nothing to do
    };
    std::vector<int> fds;
    for (const auto& [relative, hidden] : sockets) {
        fds.push_back(makeSocket(home.path(relative)));
    }
    // XDG_RUNTIME_DIR and SSH_AUTH_SOCK point into the scratch tree, so the runtime folder and the
    // agent socket are taken from there and not from the host. The socket scan starts at ~/run.
    PlannerEnvironment environment{ .variables
        = { { "XDG_RUNTIME_DIR", home.str("run/user/1000") }, { "SSH_AUTH_SOCK", home.str("agent/ssh.sock") } },
        .socketScanRoots = { { home.str("run"), 6 } },
        .grantSocketScanDepth = 4,
        .patternScanRoots = {} };
    // ~/Documents, ~/agent and ~/run are read grants, and ~/Projects is the only write grant. The
    // home itself is not granted.
    const SandboxPlan plan = planFor(
        home, { { "~/Documents", "~/agent", "~/run" }, { "~/Projects" }, kDenied, {} }, std::nullopt, environment);
    for (const auto& [relative, hidden] : sockets) {
        const MountOp op{ Kind::EmptyFile, home.str(relative) };
        EXPECT_EQ(std::count(plan.mounts.begin(), plan.mounts.end(), op), hidden ? 1 : 0) << relative.toStdString();
        // foundEntries must name a hidden socket exactly once and a socket left alone not at all.
        const bool found = std::count(plan.foundEntries.begin(), plan.foundEntries.end(), home.str(relative)) == 1;
        EXPECT_EQ(found, hidden) << relative.toStdString();
    }
    // The descriptors are closed only after planning, so every socket stays bound while the
    // planner scans.
    for (const int fd : fds) {
        ::close(fd);
    }
}

TEST(SandboxExecPlanner, PatternRulesHideOtherMultiplexerServers)
{
    ScratchHome home;
    // The expressions name /private/tmp, read as /tmp; the entries live there under names no real server uses.
    const QString digits = QString::number(900000000 + ::getpid());
    const QString server = "/tmp/tmux-" + digits;
    const QString lookalike = "/tmp/tmux-" + digits + "x";
    // The lookalike differs only by a trailing letter, so a match on the prefix alone would hide
    // it too.
    for (const QString& folder : { server, lookalike }) {
        QDir().mkpath(folder);
    }
    PlannerEnvironment environment{
        .variables = {}, .socketScanRoots = {}, .grantSocketScanDepth = 4, .patternScanRoots = { "/tmp" }
    };
    const SandboxPlan plan = planFor(home, {}, std::nullopt, environment);
    const auto has = [&](Kind kind, const QString& path) {
        return std::count(plan.mounts.begin(), plan.mounts.end(), MountOp{ kind, path.toStdString() }) == 1;
    };
    // A matched server needs both an empty folder and its read-only remount, and it must be listed
    // once in foundEntries.
    EXPECT_TRUE(has(Kind::EmptyFolder, server));
    EXPECT_TRUE(has(Kind::RemountReadOnly, server));
    EXPECT_FALSE(has(Kind::EmptyFolder, lookalike));
    EXPECT_EQ(std::count(plan.foundEntries.begin(), plan.foundEntries.end(), server.toStdString()), 1);
    EXPECT_EQ(std::count(plan.foundEntries.begin(), plan.foundEntries.end(), lookalike.toStdString()), 0);
    // The checks above are EXPECTs rather than ASSERTs, so this cleanup runs even when one of them
    // fails.
    for (const QString& folder : { server, lookalike }) {
        QDir(folder).removeRecursively();
    }
}

} // namespace

namespace {

TEST(SandboxExecPlanner, DisplayCookieIsReadableUnlessBlocked)
{
    // Blocking takes precedence over XAUTHORITY: the cookie is bound read-only only when it is not
    // listed in blockedPaths.
    for (const bool blocked : { false, true }) {
        ScratchHome home;
        home.write(".Xauthority", "cookie");
        SandboxProfile profile;
        if (blocked) {
            profile.blockedPaths = { "~/.Xauthority" };
        }
        PlannerEnvironment environment{ .variables = { { "XAUTHORITY", home.str(".Xauthority") } },
            .socketScanRoots = {},
            .grantSocketScanDepth = 4,
            .patternScanRoots = {} };
        const auto steps = homeSteps(home, planFor(home, profile, std::nullopt, environment));
        const bool bound = std::count(steps.begin(), steps.end(), MountOp{ Kind::ReadOnlyBind, "~/.Xauthority" });
        EXPECT_EQ(bound, !blocked) << describe(steps);
    }
}

} // namespace
