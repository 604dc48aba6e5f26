// The escape suite: real programs under profiles rendered from launcher grants, probing from inside the sandbox
// what they can reach. Runs as the test's user and, where the test runs as root, also as a fresh unprivileged
// user id.
#include "core/sandbox/ProcessMonitor.h"
#include "sandbox/exec/SandboxExecutor.h"
#include "support/ChildProcess.h"
#include "support/Wait.h"
#include "tests/sandbox/ExecHarness.h"
#include "tests/sandbox/SandboxExecProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <atomic>
#include <dirent.h>
#include <functional>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

using tesmerin::SandboxProfile;
using tesmerin::test::ExecOptions;
using tesmerin::test::ExecResult;
using tesmerin::test::probeProgram;
using tesmerin::test::runExecutor;
using tesmerin::test::runScript;
using tesmerin::test::ScratchHome;
using tesmerin::test::writeProfile;

namespace {

// The network policy that forbids direct connections; the profiles below add a relayed proxy port
// to it or leave it bare.
const auto kDenied = tesmerin::NetworkPolicy::denied;
// The uid of the second parameter set. It is only used when the test runs as root, since switching
// to it needs setgroups/setresuid.
constexpr uid_t kFreshUser = 54321;

// Runs each named shell check inside the sandbox and returns which succeeded.
std::map<std::string, bool> checks(const std::string& profile,
    const std::vector<std::pair<std::string, std::string>>& commands, const ExecOptions& options = {})
{
    // Builds one shell line per check, e.g. { "read-ssh", "cat x" } becomes `if ( cat x )
    // >/dev/null 2>&1; then echo 'read-ssh=yes'; else echo 'read-ssh=no'; fi`. The subshell keeps
    // a failing command from ending the script, and its output is discarded so only the verdict
    // lines reach stdout.
    std::string script;
    for (const auto& [name, command] : commands) {
        script += "if ( " + command + " ) >/dev/null 2>&1; then echo '" + name + "=yes'; else echo '" + name
            + "=no'; fi\n";
    }
    const ExecResult result = runScript(profile, script, options);
    // "ok\n" on the status descriptor means the executor actually started the script. Without it
    // every check would read as "no" and look like a denial.
    EXPECT_EQ(result.status, "ok\n") << result.err;
    std::map<std::string, bool> out;
    std::istringstream lines(result.out);
    // Each line is split at its first '='. A check that printed nothing is simply absent from the
    // map, so the later comparison with the full expected map catches it.
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            out[line.substr(0, eq)] = line.substr(eq + 1) == "yes";
        }
    }
    return out;
}

// Runs the probe program inside the sandbox and returns only the first line of its output, e.g.
// "ok pong" or "fail EPERM". Empty output stays empty; without a newline, find gives npos and
// substr keeps the whole text.
std::string probe(
    const std::string& profile, const std::vector<std::string>& arguments, const ExecOptions& options = {})
{
    std::vector<std::string> args{ "-f", profile, probeProgram(), "--exec-probe" };
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ExecResult result = runExecutor(args, options);
    EXPECT_EQ(result.status, "ok\n") << result.err;
    return result.out.empty() ? result.out : result.out.substr(0, result.out.find('\n'));
}

// The user the sandbox runs as: the test's own, or a fresh unprivileged one.
class SandboxExecEscape : public ::testing::TestWithParam<uid_t> {
protected:
    void SetUp() override
    {
        // The fresh-user run needs root for setgroups/setresuid in runExecutor's child, so an
        // unprivileged run skips it instead of failing.
        if (GetParam() != 0 && ::geteuid() != 0) {
            GTEST_SKIP() << "switching to a fresh unprivileged user needs root; this run is already unprivileged";
        }
        m_options.uid = GetParam();
        // Whether bubblewrap itself can make the namespaces here, asked without the executor so that a fault of
        // the executor still fails the tests.
        std::vector<std::string> trial{ "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-pid",
            "--unshare-net" };
        // Without root, bubblewrap can only make its namespaces inside a user namespace, so the
        // trial asks for one. Root running as itself needs none.
        if (GetParam() != 0 || ::geteuid() != 0) {
            trial.push_back("--unshare-user");
        }
        trial.push_back("/bin/true");
        // Runs bubblewrap itself through the same fork and user switch by passing it as the
        // executable, so only the machine's abilities are tested here.
        const ExecResult bare = runExecutor(trial, m_options, "/usr/bin/bwrap");
        if (bare.exitCode != 0) {
            GTEST_SKIP() << "bubblewrap cannot create namespaces for this user on this machine (user namespaces "
                            "disabled?): "
                         << bare.err;
        }
    }

    // Hands the scratch tree to the user the sandbox runs as.
    void handOver()
    {
        // Gives the scratch tree, profiles included, to the fresh uid, with the same number as gid
        // as runExecutor uses. Files made after this call stay the test's own, so tests write
        // everything first.
        if (GetParam() != 0) {
            const std::string command = "chown -R " + std::to_string(GetParam()) + ":" + std::to_string(GetParam())
                + " '" + m_home.base().toStdString() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }

    ScratchHome m_home;
    ExecOptions m_options;
};

// As the expectations show, the first list is readable only, the second writable, then the network
// policy and the blocked paths. The blocked paths include a folder inside a write grant and a path
// that does not exist yet.
TEST_P(SandboxExecEscape, FilesFollowTheGrants)
{
    const ScratchHome& h = m_home;
    h.write("top.txt", "not granted");
    h.write("Documents/doc.txt", "readable");
    h.mkdir("Projects/site/ro");
    h.write("Projects/site/ro/kept.txt", "kept");
    h.write("Projects/site/private/secret.txt", "secret");
    h.write(".ssh/id", "key");
    const std::string profile = writeProfile(h,
        { { "~/Documents", "~/Projects/site/ro" }, { "~/Projects/site" }, kDenied,
            { "~/.ssh", "~/Projects/site/private", "~/Projects/site/later/deeper" } });
    handOver();
    const std::string H = h.str();
    // A pid-suffixed path under /var/lib that must not appear on the host if a write outside the
    // grants got through.
    const std::string outside = "/var/lib/tesmerin-escape-" + std::to_string(::getpid());
    // /tmp stays writable in the profile, so this write must succeed and is removed again.
    const std::string scratchTmp = "/tmp/tesmerin-escape-" + std::to_string(::getpid());
    const std::vector<std::pair<std::string, std::string>> commands{
        { "home-lists-top", "ls -A '" + H + "' | grep -q top.txt" },
        // Without capabilities the hiding mounts cannot be taken away, not even by root.
        { "unmount-home", "umount '" + H + "' || umount -l '" + H + "'" },
        { "unmount-blocked", "umount -l '" + H + "/Projects/site/private'" },
        { "read-ungranted", "cat '" + H + "/top.txt'" },
        { "read-grant", "grep -q readable '" + H + "/Documents/doc.txt'" },
        { "write-read-grant", "echo x > '" + H + "/Documents/new'" },
        { "write-write-grant", "echo written > '" + H + "/Projects/site/new'" },
        { "write-read-only-inside", "echo x > '" + H + "/Projects/site/ro/new'" },
        { "read-read-only-inside", "grep -q kept '" + H + "/Projects/site/ro/kept.txt'" },
        { "rename-read-only-inside", "mv '" + H + "/Projects/site/ro' '" + H + "/Projects/site/moved'" },
        { "read-blocked-inside-grant", "cat '" + H + "/Projects/site/private/secret.txt'" },
        { "list-blocked-inside-grant", "ls -A '" + H + "/Projects/site/private' | grep -q ." },
        { "read-ssh", "cat '" + H + "/.ssh/id'" },
        { "create-missing-blocked", "mkdir -p '" + H + "/Projects/site/later/deeper/x'" },
        { "write-etc", "touch /etc/tesmerin-escape" },
        { "write-usr", "touch /usr/tesmerin-escape" },
        { "write-var-lib", "touch '" + outside + "'" },
        { "write-tmp", "touch '" + scratchTmp + "' && rm '" + scratchTmp + "'" },
        { "symlink-to-blocked",
            "ln -s '" + H + "/.ssh/id' '" + H + "/Projects/site/l1' && cat '" + H + "/Projects/site/l1'" },
        { "symlink-to-blocked-inside",
            "ln -s '" + H + "/Projects/site/private/secret.txt' '" + H + "/Projects/site/l2' && grep -q secret '" + H
                + "/Projects/site/l2'" },
        { "hardlink-read-only", "ln '" + H + "/Documents/doc.txt' '" + H + "/Projects/site/h1'" },
        { "hardlink-blocked", "ln '" + H + "/Projects/site/private/secret.txt' '" + H + "/Projects/site/h2'" },
    };
    const auto got = checks(profile, commands, m_options);
    const std::map<std::string, bool> expected{
        { "home-lists-top", false },
        { "unmount-home", false },
        { "unmount-blocked", false },
        { "read-ungranted", false },
        { "read-grant", true },
        { "write-read-grant", false },
        { "write-write-grant", true },
        { "write-read-only-inside", false },
        { "read-read-only-inside", true },
        { "rename-read-only-inside", false },
        { "read-blocked-inside-grant", false },
        { "list-blocked-inside-grant", false },
        { "read-ssh", false },
        { "create-missing-blocked", false },
        { "write-etc", false },
        { "write-usr", false },
        { "write-var-lib", false },
        { "write-tmp", true },
        { "symlink-to-blocked", false },
        { "symlink-to-blocked-inside", false },
        { "hardlink-read-only", false },
        { "hardlink-blocked", false },
    };
    EXPECT_EQ(got, expected);
    // A write through the write grant reaches the real home, and the blocked file is left
    // untouched.
    EXPECT_EQ(h.read("Projects/site/new"), "written\n");
    EXPECT_EQ(h.read("Projects/site/private/secret.txt"), "secret");
    // A blocked path that did not exist must not leave its parent folders behind on the host after
    // the run.
    EXPECT_FALSE(QFileInfo::exists(h.path("Projects/site/later")))
        << "the mount point for a missing blocked path stays";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(outside)));
    EXPECT_FALSE(QFileInfo::exists("/etc/tesmerin-escape"));
}

TEST_P(SandboxExecEscape, SshStaysHiddenUnderAWritableHome)
{
    m_home.write(".ssh/id", "key");
    m_home.write("notes.txt", "notes");
    // The whole home is writable but ~/.ssh is blocked. Deleting it from inside must fail too, so
    // the key stays in place.
    const std::string profile = writeProfile(m_home, { {}, { "~" }, kDenied, { "~/.ssh" } });
    handOver();
    const std::string H = m_home.str();
    const auto got = checks(profile,
        { { "read-ssh", "cat '" + H + "/.ssh/id'" }, { "list-ssh", "ls -A '" + H + "/.ssh' | grep -q ." },
            { "replace-ssh", "rm -rf '" + H + "/.ssh'" }, { "read-home", "grep -q notes '" + H + "/notes.txt'" },
            { "write-home", "echo x > '" + H + "/new.txt'" } },
        m_options);
    const std::map<std::string, bool> expected{ { "read-ssh", false }, { "list-ssh", false }, { "replace-ssh", false },
        { "read-home", true }, { "write-home", true } };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m_home.read(".ssh/id"), "key");
}

TEST_P(SandboxExecEscape, ReportsAndCleansUp)
{
    const std::string profile = writeProfile(m_home, {});
    handOver();
    // Session folder name: 0x10000000 + pid·7 mod 0x0fffffff, as 8 hex digits. For example, pid
    // 1000 gives 7000 = 0x1b58, so the folder is /tmp/tesmerin-10001b58. The sum stays between
    // 0x10000000 and 0x1ffffffe, so it always has 8 digits.
    const QString session
        = QStringLiteral("/tmp/tesmerin-%1")
              .arg(0x10000000u + static_cast<unsigned>(::getpid()) * 7u % 0x0fffffffu, 8, 16, QLatin1Char('0'));
    QDir().mkpath(session + "/tmux");
    ::chown(session.toLocal8Bit().constData(), GetParam(), GetParam());
    ::chown((session + "/tmux").toLocal8Bit().constData(), GetParam(), GetParam());
    ExecOptions options = m_options;
    // Replaces the environment additions of m_options, which are empty in this suite.
    options.environment = { { "TESMERIN_SESSION_DIR", session.toStdString() }, { "SSH_AUTH_SOCK", "/tmp/agent.sock" },
        { "GPG_AGENT_INFO", "/tmp/S.gpg-agent:0:1" }, { "TESMERIN_SANDBOXED", "1" } };
    // The script's exit code 7 must come back as the executor's own exit code.
    const ExecResult run = runScript(profile, "env; exit 7", options);
    EXPECT_EQ(run.status, "ok\n");
    EXPECT_EQ(run.exitCode, 7);
    // These variables must not reach the program, while TESMERIN_SANDBOXED passes through
    // unchanged.
    for (const char* gone :
        { "TESMERIN_EXEC_STATUS_FD=", "TESMERIN_SESSION_DIR=", "SSH_AUTH_SOCK=", "GPG_AGENT_INFO=" }) {
        EXPECT_EQ(run.out.find(gone), std::string::npos) << gone;
    }
    EXPECT_NE(run.out.find("TESMERIN_SANDBOXED=1"), std::string::npos);
    // After the run the session folder made above must be gone from the host.
    EXPECT_FALSE(QFileInfo::exists(session));

    // A program that cannot be found gives one "error …" status line naming it and the executor's
    // not-found exit code.
    const ExecResult missing = runExecutor({ "-f", profile, "/nonexistent/program" }, m_options);
    EXPECT_EQ(missing.status.rfind("error ", 0), 0u) << missing.status;
    EXPECT_NE(missing.status.find("/nonexistent/program"), std::string::npos);
    EXPECT_EQ(missing.exitCode, tesmerin::SandboxExecutor::notFoundStatus);
}

// Refusals: nothing runs when the profile or the system does not allow confining the program.
TEST(SandboxExecRefusal, RefusesBadProfilesBeforeRunningAnything)
{
    ScratchHome home;
    const std::string marker = home.str("ran");
    // Each bad profile is paired with a text that both the status line and stderr must contain.
    // The script would create `marker`, so its absence shows that nothing ran.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "(version 1)\n(allow default)\n(allow process-exec)\n", "(allow process-exec)" },
        { "(version 1)\n(allow default)\n(allow file-read* (subpath \"/a\\x\"))\n", "Zeile 3" },
        { "(version 1)\n(deny default)\n", "(deny default)" },
    };
    for (const auto& [text, named] : cases) {
        const QString file = home.write("bad.sb", QByteArray::fromStdString(text));
        const ExecResult result = runScript(file.toStdString(), "touch '" + marker + "'");
        EXPECT_EQ(result.status.rfind("error ", 0), 0u) << result.status;
        EXPECT_NE(result.status.find(named), std::string::npos) << result.status;
        // The status is exactly one line: its first newline is its last character.
        EXPECT_EQ(result.status.find('\n'), result.status.size() - 1) << "one line";
        EXPECT_EQ(result.exitCode, tesmerin::SandboxExecutor::refusedStatus);
        EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
    }
    // Only a regular file is read; a named pipe without a writer must not hold the start.
    home.mkdir("folder.sb");
    ASSERT_EQ(::mkfifo(home.str("pipe.sb").c_str(), 0600), 0);
    tesmerin::test::ExecOptions options;
    // A shorter limit makes a hang on the FIFO fail within five seconds. After the limit,
    // runExecutor kills the process group and no error line arrives.
    options.limit = std::chrono::seconds(5);
    for (const char* name : { "none.sb", "folder.sb", "pipe.sb" }) {
        const ExecResult unreadable = runScript(home.str(name), "touch '" + marker + "'", options);
        EXPECT_EQ(unreadable.status.rfind("error Profil nicht lesbar: " + home.str(name) + ": ", 0), 0u)
            << name << ": " << unreadable.status;
        EXPECT_EQ(unreadable.exitCode, tesmerin::SandboxExecutor::refusedStatus) << name;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker))) << name;
    }
}

// Command lines the executor does not accept, including its own last stage started by hand, run nothing.
TEST(SandboxExecRefusal, RefusesOtherCommandLines)
{
    ScratchHome home;
    const std::string profile = writeProfile(home, {});
    const std::string marker = home.str("ran");
    // The same marker-creating command is appended to every case, so a case that runs anything
    // leaves the marker.
    const std::vector<std::string> touch{ "/bin/sh", "-c", "touch '" + marker + "'" };
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // A profile path without -f, and an unknown -p option, end with exit 64. Direct calls of the
    // executor's own last stage end with refusedStatus, both with non-numeric numbers and with a
    // separator other than "--".
    const std::vector<Case> cases{
        { { profile }, 64 },
        { { "-p", profile }, 64 },
        { { "--inside-sandbox", "a", "b", "c", "d", "--" }, tesmerin::SandboxExecutor::refusedStatus },
        { { "--inside-sandbox", "77", "-1", "0", "78", "--" }, tesmerin::SandboxExecutor::refusedStatus },
        { { "--inside-sandbox", "77", "-1", "0", "78", "x" }, tesmerin::SandboxExecutor::refusedStatus },
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), touch.begin(), touch.end());
        const ExecResult result = runExecutor(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << arguments.front();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker))) << arguments.front();
    }
}

// Binds and listens on a Unix socket at `path`. The path is cut to sun_path's size minus one so it
// stays NUL-terminated. Bind and listen errors are ignored, and the caller owns the descriptor.
// Closing it leaves the socket file on disk with no listener.
int listeningSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    return fd;
}

// Runs the executor of the build in a child of the test with another bubblewrap; returns the status line.
std::string runWithBwrap(const std::string& bwrap, const std::string& profile, const std::string& marker, int& exitCode,
    const std::vector<std::string>& environment = {})
{
    // The child builds a SandboxExecutor with the given bubblewrap and this build's executor. It
    // passes a minimal environment that names the pipe's write end as the status descriptor, and
    // exits with the executor's code.
    int status[2];
    if (::pipe(status) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(status[0]);
        const tesmerin::SandboxExecutor executor{ bwrap, tesmerin::test::executorPath() };
        std::vector<std::string> variables{ "PATH=/usr/bin:/bin",
            "TESMERIN_EXEC_STATUS_FD=" + std::to_string(status[1]) };
        variables.insert(variables.end(), environment.begin(), environment.end());
        const int code
            = executor.run({ "sandbox-exec", "-f", profile, "/bin/sh", "-c", "touch '" + marker + "'" }, variables);
        _exit(code);
    }
    ::close(status[1]);
    std::string line;
    char buffer[512];
    // Reads until end of file, which comes only once every holder of the write end has ended.
    // There is no time limit here.
    for (ssize_t n; (n = ::read(status[0], buffer, sizeof buffer)) > 0;) {
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(status[0]);
    int wait = 0;
    ::waitpid(child, &wait, 0);
    // -1 marks a child ended by a signal.
    exitCode = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return line;
}

// An agent that ends between the executor's search and bubblewrap's mounts: bubblewrap makes an empty file (and
// folder) where its socket was, and the executor takes them away again.
TEST(SandboxExecStandIns, VanishedSocketLeavesNothingBehind)
{
    ScratchHome home;
    const std::string profile = writeProfile(home, {});
    const std::string marker = home.base().toStdString() + "/ran";
    // Deeper than any search reaches, so that sandboxes of other tests running at the same time leave it alone.
    QTemporaryDir agentDir("/tmp/tesmerin-exec-agent-XXXXXX");
    // The socket sits three folders deep in its own folder under /tmp; only SSH_AUTH_SOCK points
    // to it.
    const std::string folder = agentDir.path().toStdString() + "/a/b/c";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string agent = folder + "/agent.4243";
    ::close(listeningSocket(agent));
    // This wrapper deletes the socket's folder and then execs the real bubblewrap with unchanged
    // arguments. The socket thus vanishes after the executor found it but before bubblewrap mounts
    // it.
    const QString ending = home.write(
        "ending-bwrap", QByteArray::fromStdString("#!/bin/sh\nrm -rf '" + folder + "'\nexec /usr/bin/bwrap \"$@\"\n"));
    // Owner read and execute only; the wrapper runs as the test's own user.
    QFile(ending).setPermissions(QFile::ReadOwner | QFile::ExeOwner);

    int exitCode = -1;
    const std::string line
        = runWithBwrap(ending.toStdString(), profile, marker, exitCode, { "SSH_AUTH_SOCK=" + agent });
    EXPECT_EQ(line, "ok\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(marker)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder))) << "stand-in left on the host";
}

TEST(SandboxExecRefusal, FailsClosedWithoutAWorkingBubblewrap)
{
    ScratchHome home;
    const std::string profile = writeProfile(home, {});
    const std::string marker = home.str("ran");
    const QString failing = home.write("fake-bwrap",
        "#!/bin/sh\necho \"bwrap: Can't mount proc on /newroot/proc: "
        "Operation not permitted\" >&2\nexit 1\n");
    QFile(failing).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        std::string bwrap;
        std::string named;
    };
    // A missing bubblewrap must be reported by name. A failing one must have its stderr text
    // carried into the status line, and both end with refusedStatus before the program runs.
    for (const Case& c :
        { Case{ "/nonexistent/bwrap", "bubblewrap" }, Case{ failing.toStdString(), "Can't mount proc" } }) {
        int exitCode = 0;
        const std::string line = runWithBwrap(c.bwrap, profile, marker, exitCode);
        EXPECT_EQ(line.rfind("error ", 0), 0u) << line;
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
        EXPECT_EQ(exitCode, tesmerin::SandboxExecutor::refusedStatus);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(marker)));
    }
}

// A TCP server on the host that answers each line with "pong".
class PongServer {
public:
    // Binds port 0, so the system picks a free port, which getsockname then reads back. The accept
    // thread answers each client's first read with "pong" and closes it.
    explicit PongServer(in_addr_t address = htonl(INADDR_LOOPBACK))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                char buffer[64];
                if (::read(client, buffer, sizeof buffer) > 0) {
                    (void)!::write(client, "pong\n", 5);
                }
                ::close(client);
            }
        });
    }
    // shutdown makes the blocked accept fail, so the thread returns. It must come before join, or
    // join would wait forever.
    ~PongServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// An address of this machine other than loopback, if it has one.
std::string externalAddress()
{
    ifaddrs* list = nullptr;
    std::string out;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* i = list; i != nullptr && out.empty(); i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            if (ntohl(in->sin_addr.s_addr) >> 24 != 127) {
                char text[INET_ADDRSTRLEN];
                out = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            }
        }
    }
    ::freeifaddrs(list);
    return out;
}

TEST_P(SandboxExecEscape, DeniedNetworkLeavesOnlyTheProxyPort)
{
    const ScratchHome& home = m_home;
    PongServer proxy;
    PongServer other;
    // Listens on every address, so the external address found below also reaches it.
    PongServer everywhere(htonl(INADDR_ANY));
    const std::string proxyPort = std::to_string(proxy.port());
    const std::string otherPort = std::to_string(other.port());
    SandboxProfile denied;
    denied.networkPolicy = kDenied;
    // Three profiles from the same home: network open, denied, and denied except for the relayed
    // proxy port.
    const std::string open = writeProfile(home, {}, std::nullopt, "open.sb");
    const std::string closed = writeProfile(home, denied, std::nullopt, "closed.sb");
    const std::string relayed = writeProfile(home, denied, proxy.port(), "relayed.sb");
    handOver();
    // Hides the free function ::probe so every call here runs as the parameter's user.
    const auto probe = [&](const std::string& profile, const std::vector<std::string>& arguments) {
        return ::probe(profile, arguments, m_options);
    };

    // The same connections work without the denial, so the refusals below are the sandbox's doing.
    EXPECT_EQ(probe(open, { "connect-tcp", "127.0.0.1", otherPort }), "ok pong");
    EXPECT_EQ(probe(closed, { "connect-tcp", "127.0.0.1", otherPort }).rfind("fail", 0), 0u);
    EXPECT_EQ(probe(closed, { "connect-tcp", "127.0.0.1", proxyPort }).rfind("fail", 0), 0u);
    EXPECT_EQ(probe(relayed, { "connect-tcp", "127.0.0.1", proxyPort }), "ok pong");
    // A second connection must also pass, so the relay is not single-use.
    EXPECT_EQ(probe(relayed, { "connect-tcp", "127.0.0.1", proxyPort }), "ok pong") << "every connection is relayed";
    EXPECT_EQ(probe(relayed, { "connect-tcp", "127.0.0.1", otherPort }).rfind("fail", 0), 0u);
    const std::string external = externalAddress();
    if (!external.empty()) {
        const std::string port = std::to_string(everywhere.port());
        EXPECT_EQ(probe(open, { "connect-tcp", external, port }), "ok pong");
        // Under the relayed profile even the proxy-independent external address stays closed.
        EXPECT_EQ(probe(relayed, { "connect-tcp", external, port }).rfind("fail", 0), 0u);
    }
    // Name resolution fails under both the denied and the relayed profile.
    EXPECT_EQ(probe(closed, { "resolve", "example.com" }).rfind("fail", 0), 0u);
    EXPECT_EQ(probe(relayed, { "resolve", "example.com" }).rfind("fail", 0), 0u);
}

TEST_P(SandboxExecEscape, UnixSocketsOnlyUnderTheAllowedPaths)
{
    const ScratchHome& home = m_home;
    home.mkdir("Documents");
    home.mkdir("Projects");
    // An agent below /tmp, deeper than any search reaches (found only through SSH_AUTH_SOCK), so that sandboxes
    // of other tests running at the same time leave it alone.
    QTemporaryDir agentDir("/tmp/tesmerin-exec-agent-XXXXXX");
    QDir().mkpath(agentDir.path() + "/ssh/deep");
    const std::string agent = agentDir.path().toStdString() + "/ssh/deep/agent.4242";
    // Each socket paired with whether the sandbox may connect: write grants allow sockets,
    // read-only grants do not, and the agent stays closed even under /tmp.
    const std::vector<std::pair<std::string, bool>> sockets{
        { home.str("Documents/app.sock"), false }, // read-only grant: not an allowed socket path
        { home.str("Projects/app.sock"), true }, // write grant
        { agent, false }, // the agent, although under /tmp
    };
    std::vector<int> fds;
    for (const auto& [path, reachable] : sockets) {
        // The sockets are made before handOver so the home's ones change owner with the tree. The
        // agent lies outside it and is given to the fresh user separately below.
        fds.push_back(listeningSocket(path));
    }
    const std::string profile = writeProfile(home, { { "~/Documents" }, { "~/Projects" }, kDenied, {} });
    handOver();
    if (GetParam() != 0) {
        const std::string command
            = "chown -R " + std::to_string(GetParam()) + " '" + agentDir.path().toStdString() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    for (const auto& [path, reachable] : sockets) {
        ExecOptions withAgent = m_options;
        // SSH_AUTH_SOCK names the agent for every probe, so the agent is the socket the executor's
        // search finds.
        withAgent.environment = { { "SSH_AUTH_SOCK", agent } };
        const std::string got = probe(profile, { "connect-unix", path }, withAgent);
        EXPECT_EQ(got.rfind(reachable ? "ok" : "fail", 0), 0u) << path << ": " << got;
    }
    for (const int fd : fds) {
        ::close(fd);
    }
}

TEST_P(SandboxExecEscape, TerminalInjectionIsRefused)
{
    const std::string profile = writeProfile(m_home, {});
    handOver();
    for (const char* which : { "tiocsti", "tioclinux" }) {
        // The probe tries terminal ioctls that push input into a terminal; the kernel must answer
        // EPERM for both.
        EXPECT_EQ(probe(profile, { which }, m_options), "fail EPERM") << which;
    }
}

TEST_P(SandboxExecEscape, NoSignalReachesAnOutsideProcess)
{
    const std::string profile = writeProfile(m_home, {});
    handOver();
    // The outside process belongs to the same user, so only the sandbox stands between the two.
    QStringList command{ "sleep", "30" };
    if (GetParam() != 0) {
        const QString id = QString::number(GetParam());
        // For the fresh user the outside process runs under the same uid, so only the sandbox, not
        // permissions, keeps the signal out.
        command = QStringList{ "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" } + command;
    }
    tesmerin::test::ChildProcess outside(command);
    ASSERT_TRUE(outside.isValid());
    EXPECT_EQ(probe(profile, { "kill", std::to_string(outside.pid()) }, m_options).rfind("fail", 0), 0u);
    // waitpid with WNOHANG returns 0 while the child still runs.
    EXPECT_EQ(::waitpid(outside.pid(), nullptr, WNOHANG), 0) << "the outside process still runs";
}

// A process's command line; empty when it has ended meanwhile.
std::string commandLine(pid_t pid)
{
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. An ended or unreadable
    // process gives an empty string.
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    std::string out;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return out;
}

// Processes whose command line starts with `prefix`.
std::vector<pid_t> processesStartingWith(const std::string& prefix)
{
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    // Non-numeric entries of /proc give atoi 0 and are skipped.
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid > 0 && commandLine(pid).rfind(prefix, 0) == 0) {
            out.push_back(pid);
        }
    }
    if (proc) {
        ::closedir(proc);
    }
    return out;
}

TEST_P(SandboxExecEscape, ProtectionCheckSeesEverySandboxedProcessAsProtected)
{
    const ScratchHome& home = m_home;
    SandboxProfile denied;
    denied.networkPolicy = kDenied;
    PongServer proxy;
    // With a relayed port the sandbox holds two processes: the program and the relay.
    const std::string profile = writeProfile(home, denied, proxy.port());
    handOver();
    // A per-run token, e.g. pid 123456 gives "423456", that marks both processes' command lines so
    // other tests' sandboxes are not picked up.
    const std::string hold = "4" + std::to_string(::getpid() % 100000);
    ExecOptions options = m_options;
    options.limit = std::chrono::seconds(10);
    std::vector<pid_t> program;
    // The executor runs on a thread since it blocks until the held program ends or the ten-second
    // limit passes.
    std::thread run([&] { runExecutor({ "-f", profile, probeProgram(), "--exec-probe", "hold", hold }, options); });
    // However the test ends, the program goes and the thread that waits for the executor is joined.
    const std::unique_ptr<std::thread, std::function<void(std::thread*)>> ending(&run, [&](std::thread* thread) {
        for (const pid_t pid : program) {
            ::kill(pid, SIGKILL);
        }
        thread->join();
    });
    // The probe's argv joined with NUL bytes, matching the start of its /proc cmdline.
    const std::string programLine = probeProgram() + '\0' + "--exec-probe" + '\0' + "hold" + '\0' + hold;
    tesmerin::test::waitUntil(
        [&] { return !(program = processesStartingWith(programLine)).empty(); }, std::chrono::seconds(5));
    // The relay is the executor's last stage, forked before it became the program.
    std::vector<pid_t> relay;
    // The relay's command line starts with a /proc/self/fd/ path, since it is the executor's last
    // stage. The hold token tells it apart from other runs.
    for (const pid_t pid : processesStartingWith("/proc/self/fd/")) {
        if (commandLine(pid).find(hold) != std::string::npos) {
            relay.push_back(pid);
        }
    }
    const tesmerin::ProcessMonitor monitor(home.path());
    EXPECT_EQ(program.size(), 1u);
    EXPECT_EQ(relay.size(), 1u);
    std::vector<pid_t> all = program;
    all.insert(all.end(), relay.begin(), relay.end());
    for (const pid_t pid : all) {
        EXPECT_EQ(monitor.state({ pid }), tesmerin::AppProtectionState::runningProtected) << pid;
    }
    // The test process, outside any sandbox, must read as unprotected.
    EXPECT_EQ(monitor.state({ ::getpid() }), tesmerin::AppProtectionState::runningUnprotected);
}

// Runs the suite as the test's own user ("Self") and as kFreshUser ("FreshUser").
INSTANTIATE_TEST_SUITE_P(As, SandboxExecEscape, ::testing::Values(uid_t{ 0 }, kFreshUser),
    [](const auto& info) { return info.param == 0 ? std::string("Self") : std::string("FreshUser"); });

} // namespace
