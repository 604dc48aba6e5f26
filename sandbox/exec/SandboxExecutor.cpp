/*
 * Starts a program under bubblewrap as a sandbox profile directs, and also serves as the last
 * stage that bubblewrap runs inside the sandbox. run() reads and parses the profile, asks the
 * planner for mounts and calls start(). start() forks bubblewrap with this very executable, opened
 * by descriptor, plus --inside-sandbox as its command, and run() tries again up to three times
 * when set-up fails before the program is reached. The inner stage passes back, over a socket
 * pair, the read end of a close-on-exec pipe; the outer side reads that pipe to learn whether the
 * program was executed, then writes one line to the starter's status descriptor. Entries that
 * bubblewrap made as mount points are removed afterwards by comparing them with a snapshot taken
 * before the fork; gChild links start() to the signal handler.
 */
#include "SandboxExecutor.h"

#include "Confinement.h"
#include "FdChannel.h"
#include "NetworkRelay.h"
#include "ProfileParser.h"
#include "SessionFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesmerin {

namespace {

// Second argument that makes run() act as the inner stage; start() puts it right after the
// executable path in bubblewrap's command.
constexpr const char* kInsideFlag = "--inside-sandbox";
// close_range flag that marks the range close-on-exec instead of closing it, so descriptors still
// needed before exec stay usable.
constexpr unsigned kCloseRangeCloexec = 1U << 2;

// Pid of the running bubblewrap, set by start() after the fork and reset to 0 once it is reaped;
// it is read by forwardSignal, hence sig_atomic_t.
volatile sig_atomic_t gChild = 0;

// A request to end goes to bubblewrap, which takes the sandbox down with it; before there is one, the executor
// ends at once (nothing has run yet).
void forwardSignal(int sig)
{
    if (gChild > 0) {
        ::kill(gChild, sig);
    } else {
        // Shell-style status, e.g. SIGTERM (15) gives 143.
        _exit(128 + sig);
    }
}

// Every descriptor from `first` on closes when a program is executed, so that nothing the executor inherited
// (an open folder, say) reaches past the sandbox's mounts.
void closeOnExecFrom(int first)
{
    // Covers every descriptor from `first` up; if the system call fails, each number below 65536
    // is marked one at a time instead.
    if (::syscall(SYS_close_range, first, ~0U, kCloseRangeCloexec) == 0) {
        return;
    }
    for (int fd = first; fd < 65536; ++fd) {
        // fcntl fails on numbers that are not open, and those are skipped.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

// Clears close-on-exec so bubblewrap inherits the descriptor; used for the descriptors whose
// numbers go into bubblewrap's command line.
void keepAcrossExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// Makes a message fit the one-line status protocol: trailing line ends are dropped and inner ones
// become spaces, so "a\nb\n" becomes "a b".
std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Retries on EINTR; any other error or a zero-byte write gives up quietly, leaving the rest
// unsent.
void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// The one line for the starter, written at most once.
class StatusReport {
public:
    // An fd of -1 means no starter listens; error() then reaches only standard error.
    explicit StatusReport(int fd)
        : m_fd(fd)
    {
    }
    ~StatusReport() { close(); }

    // send() closes the descriptor, so after the first ok() or error() later reports write nothing
    // to the starter.
    void ok() { send("ok\n"); }

    // The message also goes to standard error with a prefix, so it is seen even without a status
    // descriptor.
    void error(const std::string& message)
    {
        writeAll(STDERR_FILENO, "sandbox-exec: " + oneLine(message) + "\n");
        send("error " + oneLine(message) + "\n");
    }

private:
    void send(const std::string& line)
    {
        if (m_fd >= 0) {
            writeAll(m_fd, line);
        }
        close();
    }

    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Status descriptor, or -1 when absent or already closed.
    int m_fd;
};

// Entries without '=' or with an empty name are dropped; for a duplicate name the first entry
// wins, since emplace does not overwrite.
std::map<std::string, std::string> toMap(const std::vector<std::string>& environment)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : environment) {
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) {
            out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    return out;
}

// Pointers into `strings`, ending in nullptr as exec expects; they stay valid only while the
// strings live unchanged.
std::vector<char*> cStrings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

int statusFd(const std::map<std::string, std::string>& environment)
{
    const auto it = environment.find("TESMERIN_EXEC_STATUS_FD");
    // Digits only and at most nine of them, so stoi cannot overflow.
    if (it == environment.end() || it->second.empty() || it->second.find_first_not_of("0123456789") != std::string::npos
        || it->second.size() > 9) {
        return -1;
    }
    const int fd = std::stoi(it->second);
    // Numbers below 3 are refused so the standard streams are never taken as the status channel;
    // the descriptor must also be open.
    if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) {
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

// The whole profile, or an error: only a regular file is read (a named pipe would block), and a read error part-way
// refuses the start instead of enforcing the rules read so far.
std::string readFile(const std::string& path, std::string& error)
{
    const auto unreadable = [&](int code) {
        error = "Profil nicht lesbar: " + path + ": " + std::strerror(code);
        return std::string();
    };
    // O_NONBLOCK keeps open from hanging on a FIFO before fstat can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return unreadable(errno);
    }
    struct stat st { };
    // errno of a failed fstat, EISDIR for a folder, EINVAL for any other kind; 0 only for a
    // regular file.
    const int kind = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (kind != 0) {
        ::close(fd);
        return unreadable(kind);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return unreadable(code);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// A normal exit passes its code through, death by signal 9 gives 137, and any other status gives
// refusedStatus.
int exitStatus(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return SandboxExecutor::refusedStatus;
}

// Forwards what bubblewrap writes to standard error and keeps its last line for a refusal message.
void forward(int fd, std::string& lastLine)
{
    char buffer[4096];
    // One read per call, so each poll round returns quickly; end-of-file or error leaves lastLine
    // unchanged.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return;
    }
    const std::string chunk(buffer, static_cast<size_t>(n));
    writeAll(STDERR_FILENO, chunk);
    lastLine += chunk;
    // Keeps only the text after the line break that precedes the last non-newline character:
    // "a\nb\n" becomes "b\n", while text without a break keeps growing, so a line split across
    // reads stays whole.
    const size_t end = lastLine.find_last_not_of('\n');
    const size_t start = end == std::string::npos ? std::string::npos : lastLine.rfind('\n', end);
    if (start != std::string::npos) {
        lastLine.erase(0, start + 1);
    }
}

// The last stage, run by bubblewrap inside the new namespaces: restores standard error, confines itself and
// becomes the program. Its report channel gets the read end of a close-on-exec pipe; that pipe carries an
// error message, or reaches end-of-file without one at the moment the program is executed.
[[noreturn]] void runInside(const std::vector<std::string>& arguments)
{
    // Layout: executable, flag, report fd, relay fd, port, saved stderr fd, "--", then the program
    // and its arguments, so at least eight entries.
    if (arguments.size() < 8 || arguments[6] != "--") {
        _exit(SandboxExecutor::refusedStatus);
    }
    // Started by hand, the descriptors may be anything: refuse rather than act on them.
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        const std::string& text = arguments[2 + static_cast<size_t>(i)];
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // -1 is let through because the relay descriptor is -1 when there is no proxy port.
        if (text.empty() || *end != '\0' || value < -1 || value > 65535) {
            _exit(SandboxExecutor::refusedStatus);
        }
        numbers[i] = static_cast<int>(value);
    }
    const int report = numbers[0];
    const int relay = numbers[1];
    const int port = numbers[2];
    const int savedStderr = numbers[3];
    // Only the report and saved stderr descriptors are checked here; relay and port may be -1 or
    // 0.
    if (report < 3 || savedStderr < 3 || ::fcntl(report, F_GETFD) < 0) {
        _exit(SandboxExecutor::refusedStatus);
    }
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    // Report and relay descriptors stay usable until exec and then close, so the program inherits
    // only standard streams.
    closeOnExecFrom(3);
    // The executor ignored or redirected these signals; the program starts with default handling
    // and an empty mask instead.
    for (const int sig : { SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD }) {
        ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int execPipe[2];
    // The pipe's write end is close-on-exec, so a successful execvp closes it and the outer side
    // reads end-of-file with no message.
    if (::pipe2(execPipe, O_CLOEXEC) != 0 || !FdChannel::send(report, 'x', execPipe[0])) {
        _exit(SandboxExecutor::refusedStatus);
    }
    ::close(execPipe[0]);
    ::close(report);
    // The message enters the pipe before exit, so the outer side reads it as the reason for the
    // refusal.
    const auto fail = [&](const std::string& message, int status) {
        writeAll(execPipe[1], message);
        _exit(status);
    };

    // An empty string means confinement took effect; otherwise it is the message.
    const std::string confinement = Confinement::apply();
    if (!confinement.empty()) {
        fail(confinement, SandboxExecutor::refusedStatus);
    }
    // start() passes plan.proxyPort; 0 means no relay is wanted.
    if (port > 0) {
        std::string error;
        const int listener = NetworkRelay::listen(port, error);
        if (listener < 0) {
            fail(error, SandboxExecutor::refusedStatus);
        }
        // Double fork: the relay must not be a child the program could wait for.
        const pid_t child = ::fork();
        // The middle child forks the relay and exits at once, so the relay is not a child of the
        // process that becomes the program.
        if (child == 0) {
            const pid_t relayProcess = ::fork();
            if (relayProcess == 0) {
                ::close(execPipe[1]);
                NetworkRelay::serve(listener, relay);
            }
            // Status 1 when the second fork failed, which makes the wait below refuse the start.
            _exit(relayProcess < 0 ? 1 : 0);
        }
        int relayStarted = 0;
        if (child < 0 || ::waitpid(child, &relayStarted, 0) != child || !WIFEXITED(relayStarted)
            || WEXITSTATUS(relayStarted) != 0) {
            fail("Weiterleitung des Proxy-Ports nicht startbar", SandboxExecutor::refusedStatus);
        }
        ::close(listener);
        ::close(relay);
    }

    // The program and its arguments follow the "--" at index 6.
    std::vector<std::string> program(arguments.begin() + 7, arguments.end());
    auto argv = cStrings(program);
    ::execvp(argv[0], argv.data());
    // errno is saved before building the message, which could change it.
    const int error = errno;
    fail("Programm nicht ausfuehrbar: " + program[0] + ": " + std::strerror(error),
        error == ENOENT ? SandboxExecutor::notFoundStatus : SandboxExecutor::refusedStatus);
    _exit(SandboxExecutor::refusedStatus);
}

} // namespace

namespace {

// One attempt to start the program under bubblewrap.
struct Launch {
    bool reported = false; // the last stage reported (the program runs, or it refused); `status` is final
    int status = 0; // bubblewrap's wait status
    std::string failure; // why the sandbox could not be set up, when not reported
    // Whether a fresh plan may do better; cleared for set-up errors of the executor itself and for
    // a bubblewrap that could not be executed.
    bool retriable = true;
};

Launch start(const SandboxExecutor& executor, const SandboxPlan& plan, const std::vector<std::string>& program,
    const std::map<std::string, std::string>& variables, StatusReport& report);

} // namespace

namespace {

// Device, inode and, when reported, birth time of the entry, not following a final symlink;
// nullopt when nothing is there, so an entry that appears later compares unequal.
std::optional<SandboxExecutor::EntryIdentity> identity(const std::string& path)
{
    struct statx stx { };
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &stx) != 0) {
        return std::nullopt;
    }
    const bool born = (stx.stx_mask & STATX_BTIME) != 0;
    return SandboxExecutor::EntryIdentity((uint64_t(stx.stx_dev_major) << 32) | stx.stx_dev_minor, stx.stx_ino,
        born ? stx.stx_btime.tv_sec : 0, born ? stx.stx_btime.tv_nsec : 0);
}

} // namespace

SandboxExecutor::PathSnapshot SandboxExecutor::snapshot(const std::vector<std::string>& paths)
{
    PathSnapshot out;
    // Records the path and its ancestors below "/", stopping at one already recorded: "/a/b/c"
    // records "/a/b/c", "/a/b" and "/a".
    for (std::string path : paths) {
        while (path.size() > 1 && out.count(path) == 0) {
            out[path] = identity(path);
            path.erase(path.find_last_of('/'));
        }
    }
    return out;
}

// Only entries whose identity changed since the snapshot or whose change time is at or after
// `since` are touched, and only empty regular files and folders that rmdir accepts are removed;
// parent folders follow while they too were made since the snapshot.
void SandboxExecutor::removeStandIns(
    const std::vector<std::string>& paths, const PathSnapshot& before, const struct timespec& since)
{
    // Whether the entry now at `path` is not the one the snapshot saw there.
    const auto madeSince = [&](const std::string& path) {
        const auto it = before.find(path);
        return it != before.end() && it->second != identity(path);
    };
    for (const auto& path : paths) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        const bool fresh = st.st_ctim.tv_sec > since.tv_sec
            || (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec >= since.tv_nsec);
        if (!madeSince(path) && !fresh) {
            continue;
        }
        const bool removed = (S_ISREG(st.st_mode) && st.st_size == 0 && ::unlink(path.c_str()) == 0)
            || (S_ISDIR(st.st_mode) && ::rmdir(path.c_str()) == 0);
        std::string folder = path;
        // Climbs one folder per step and stops once the path sits directly under "/": from
        // "/a/b/c" it may remove "/a/b" and then "/a", never "/".
        while (removed && folder.find_last_of('/') != 0) {
            folder.erase(folder.find_last_of('/'));
            if (!madeSince(folder) || ::rmdir(folder.c_str()) != 0) {
                break;
            }
        }
    }
}

// The root is bound whole, then fresh /proc and /dev, then the plan's mounts in plan order;
// EmptyFile mounts take emptyFileFds in the order start() made them, and at() throws if there are
// too few.
std::vector<std::string> SandboxExecutor::bwrapArguments(const std::string& bwrapPath, const SandboxPlan& plan,
    const std::vector<int>& emptyFileFds, bool unprivileged, const std::vector<std::string>& command)
{
    std::vector<std::string> args{ bwrapPath, "--die-with-parent", "--cap-drop", "ALL", "--unshare-pid" };
    if (unprivileged) {
        // Without root, bubblewrap needs a user namespace to make the others.
        args.push_back("--unshare-user");
    }
    if (plan.isolateNetwork) {
        args.push_back("--unshare-net");
    }
    args.insert(
        args.end(), { plan.rootWritable ? "--bind" : "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev" });
    // Graphics and sound devices, which the minimal /dev lacks, so that graphical programs work.
    for (const char* device : { "/dev/dri", "/dev/snd" }) {
        struct stat st { };
        if (::stat(device, &st) == 0 && S_ISDIR(st.st_mode)) {
            args.insert(args.end(), { "--dev-bind", device, device });
        }
    }
    size_t nextEmpty = 0;
    for (const auto& op : plan.mounts) {
        switch (op.kind) {
        case MountOp::Kind::ReadOnlyBind:
            args.insert(args.end(), { "--ro-bind", op.path, op.path });
            break;
        case MountOp::Kind::WritableBind:
            args.insert(args.end(), { "--bind", op.path, op.path });
            break;
        case MountOp::Kind::EmptyFolder:
            args.insert(args.end(), { "--tmpfs", op.path });
            break;
        case MountOp::Kind::EmptyFile:
            args.insert(args.end(), { "--ro-bind-data", std::to_string(emptyFileFds.at(nextEmpty++)), op.path });
            break;
        case MountOp::Kind::RemountReadOnly:
            args.insert(args.end(), { "--remount-ro", op.path });
            break;
        }
    }
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

int SandboxExecutor::run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) const
{
    // Inner stage: runInside never returns, so nothing below runs there.
    if (arguments.size() >= 2 && arguments[1] == kInsideFlag) {
        runInside(arguments);
    }
    const auto variables = toMap(environment);
    // Every refusal below reports through `report` and removes the session folder.
    StatusReport report(statusFd(variables));
    const auto session = variables.find("TESMERIN_SESSION_DIR");
    const auto removeSession = [&] {
        if (session != variables.end()) {
            SessionFolder::remove(session->second, ::getuid());
        }
    };
    const auto refuse = [&](const std::string& message, int status) {
        report.error(message);
        removeSession();
        return status;
    };
    // Done early so nothing inherited reaches bubblewrap; the status descriptor is already
    // close-on-exec.
    closeOnExecFrom(3);

    if (arguments.size() < 4 || arguments[1] != "-f") {
        // A malformed call gets its own status, distinct from refusedStatus.
        return refuse("Aufruf: sandbox-exec -f <Profil> <Programm> [Argumente ...]", 64);
    }
    std::string error;
    const std::string text = readFile(arguments[2], error);
    if (!error.empty()) {
        return refuse(error, refusedStatus);
    }
    std::vector<ProfileRule> rules;
    try {
        rules = ProfileParser::parse(text);
    } catch (const std::exception& e) {
        return refuse(e.what(), refusedStatus);
    }
    if (::access(bwrapPath.c_str(), X_OK) != 0) {
        return refuse("bubblewrap fehlt (" + bwrapPath + "); ohne Sandbox wird nichts gestartet", refusedStatus);
    }
    PlannerEnvironment plannerEnvironment;
    plannerEnvironment.variables = variables;
    // Program and arguments follow the profile path.
    const std::vector<std::string> program(arguments.begin() + 3, arguments.end());

    // Keyboard signals belong to the program; the executor and bubblewrap outlive them to clean up.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTERM, forwardSignal);
    ::signal(SIGHUP, forwardSignal);

    // The plan names entries that exist now; one that vanishes before bubblewrap mounts over it (a socket of a
    // server that just ended) fails the mount, so a failed set-up is planned and tried again a few times.
    constexpr int kAttempts = 3;
    std::string failure;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        SandboxPlan plan;
        try {
            // Each attempt plans anew, so entries that vanished are no longer mounted.
            plan = SandboxPlanner::plan(rules, plannerEnvironment);
        } catch (const std::exception& e) {
            return refuse(e.what(), refusedStatus);
        }
        const Launch launch = start(*this, plan, program, variables, report);
        // Once the inner stage has reported, the status is the program's or the one the inner
        // stage chose, and no retry follows.
        if (launch.reported) {
            removeSession();
            return exitStatus(launch.status);
        }
        failure = launch.failure;
        if (!launch.retriable) {
            break;
        }
    }
    // The message of the last attempt is the one reported.
    return refuse(failure, refusedStatus);
}

namespace {

Launch start(const SandboxExecutor& executor, const SandboxPlan& plan, const std::vector<std::string>& program,
    const std::map<std::string, std::string>& variables, StatusReport& report)
{
    Launch launch;
    const auto setupFailed = [&] {
        launch.failure = std::string("Sandbox nicht vorbereitbar: ") + std::strerror(errno);
        launch.retriable = false;
        return launch;
    };
    const std::string& bwrapPath = executor.bwrapPath;
    // Opened without close-on-exec and passed as /proc/self/fd/N, so the inner stage starts from
    // this open file rather than by path.
    const int self = ::open(executor.executablePath.c_str(), O_PATH);
    int reportPair[2];
    int relayPair[2] = { -1, -1 };
    int capture[2];
    // SEQPACKET pairs carry FdChannel messages and relay requests; both ends start close-on-exec,
    // and only the ends bubblewrap needs are kept below.
    if (self < 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reportPair) != 0
        || (plan.proxyPort > 0 && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, relayPair) != 0)
        || ::pipe2(capture, O_CLOEXEC) != 0) {
        return setupFailed();
    }
    keepAcrossExec(reportPair[1]);
    if (relayPair[1] >= 0) {
        keepAcrossExec(relayPair[1]);
    }
    // F_DUPFD clears close-on-exec, so bubblewrap inherits this copy while its own standard error
    // goes into the capture pipe; the inner stage restores it.
    const int savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD, 3);
    std::vector<int> emptyFds;
    for (const auto& op : plan.mounts) {
        if (op.kind != MountOp::Kind::EmptyFile) {
            continue;
        }
        int empty[2];
        if (::pipe2(empty, O_CLOEXEC) != 0) {
            return setupFailed();
        }
        ::close(empty[1]);
        keepAcrossExec(empty[0]);
        emptyFds.push_back(empty[0]);
    }

    // The relay number is -1 when there is no proxy port.
    std::vector<std::string> command{ "/proc/self/fd/" + std::to_string(self), kInsideFlag,
        std::to_string(reportPair[1]), std::to_string(relayPair[1]), std::to_string(plan.proxyPort),
        std::to_string(savedStderr), "--" };
    command.insert(command.end(), program.begin(), program.end());
    std::vector<std::string> bwrapArgs
        = SandboxExecutor::bwrapArguments(bwrapPath, plan, emptyFds, ::geteuid() != 0, command);
    std::vector<std::string> programEnvironment;
    // bubblewrap runs with the planner's environment, which reaches the program through it.
    for (const auto& [name, value] : SandboxPlanner::programEnvironment(variables)) {
        programEnvironment.push_back(name + "=" + value);
    }
    auto argv = cStrings(bwrapArgs);
    auto envp = cStrings(programEnvironment);

    // Taken before the snapshot and the fork, so anything bubblewrap creates has a change time at
    // or after it.
    timespec attemptStart{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &attemptStart);
    // Found entries are cleaned once the inner stage reports; placeholders only after bubblewrap
    // has ended.
    std::vector<std::string> standIns = plan.foundEntries;
    standIns.insert(standIns.end(), plan.placeholders.begin(), plan.placeholders.end());
    const SandboxExecutor::PathSnapshot before = SandboxExecutor::snapshot(standIns);
    const pid_t child = ::fork();
    if (child < 0) {
        return setupFailed();
    }
    if (child == 0) {
        ::dup2(capture[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        // A bubblewrap that cannot be executed ends with this status and no captured output, which
        // makes the attempt not retriable.
        _exit(SandboxExecutor::refusedStatus);
    }
    gChild = child;
    ::close(capture[1]);
    ::close(reportPair[1]);
    ::close(savedStderr);
    ::close(self);
    if (relayPair[1] >= 0) {
        ::close(relayPair[1]);
    }
    for (const int fd : emptyFds) {
        ::close(fd);
    }

    std::string lastLine;
    // Until the last stage has reported, bubblewrap's own messages explain a failure.
    bool reported = false;
    {
        // Waits for the inner stage's report or bubblewrap's output; the loop ends without a
        // report when receive yields no descriptor.
        pollfd fds[2] = { { reportPair[0], POLLIN, 0 }, { capture[0], POLLIN, 0 } };
        while (!reported) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[1].revents != 0) {
                forward(capture[0], lastLine);
                // With only hang-up or error left, the pipe is dropped from polling; poll ignores
                // a negative fd.
                if ((fds[1].revents & POLLIN) == 0) {
                    fds[1].fd = -1;
                }
            }
            if (fds[0].revents == 0) {
                continue;
            }
            char tag = 0;
            int execPipe = -1;
            if (!FdChannel::receive(reportPair[0], tag, execPipe) || execPipe < 0) {
                break;
            }
            std::string message;
            char buffer[1024];
            ssize_t n;
            // Blocks until exec or failure: end-of-file with no bytes means the program runs; any
            // bytes are the inner stage's refusal.
            while ((n = ::read(execPipe, buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    break;
                }
                message.append(buffer, static_cast<size_t>(n));
            }
            ::close(execPipe);
            if (message.empty()) {
                report.ok();
            } else {
                report.error(message);
            }
            reported = true;
        }
    }
    ::close(reportPair[0]);
    // bubblewrap has made every mount point by now, whether the program runs or not.
    SandboxExecutor::removeStandIns(plan.foundEntries, before, attemptStart);

    // Serve the relay and pass bubblewrap's messages on until it ends; a pidfd wakes the loop at once.
    int status = 0;
    // The pidfd becomes readable when bubblewrap exits; without one, a 100 ms timeout lets waitpid
    // be checked regularly.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd fds[3] = { { relayPair[0], POLLIN, 0 }, { capture[0], POLLIN, 0 }, { exited, POLLIN, 0 } };
    for (;;) {
        // Checked before each poll so an exit between rounds is not missed; a waitpid error also
        // ends the loop.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || done < 0) {
            break;
        }
        // Poll errors, such as EINTR from a forwarded signal, just go round again.
        if (::poll(fds, 3, exited >= 0 ? -1 : 100) < 0) {
            continue;
        }
        // Relay requests are answered until answer() returns false, after which the socket is no
        // longer polled.
        if (fds[0].fd >= 0 && fds[0].revents != 0 && !NetworkRelay::answer(relayPair[0], plan.proxyPort)) {
            fds[0].fd = -1;
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0) {
            forward(capture[0], lastLine);
            if ((fds[1].revents & POLLIN) == 0) {
                fds[1].fd = -1;
            }
        }
    }
    // Signals that arrive from here on end the executor directly.
    gChild = 0;
    if (exited >= 0) {
        ::close(exited);
    }
    ::close(capture[0]);
    // The sandbox has ended: the empty folders made for missing rule paths are no longer mounted over.
    SandboxExecutor::removeStandIns(plan.placeholders, before, attemptStart);
    if (relayPair[0] >= 0) {
        ::close(relayPair[0]);
    }
    launch.reported = reported;
    launch.status = status;
    // bubblewrap's last message, or a general one when it wrote nothing.
    launch.failure = lastLine.empty() ? "Sandbox konnte nicht eingerichtet werden" : oneLine(lastLine);
    // bubblewrap that cannot be executed at all will not do better on a second try.
    launch.retriable = !reported
        && !(WIFEXITED(status) && WEXITSTATUS(status) == SandboxExecutor::refusedStatus && lastLine.empty());
    return launch;
}

} // namespace

} // namespace tesmerin
