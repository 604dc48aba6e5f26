/*
 * Runs a one-off command through the user's login shell and captures its standard output, so
 * callers can ask the shell where a program lives or what PATH it sets up. run() makes a
 * close-on-exec pipe and starts the shell in a new process group with the pipe as its standard
 * output. It reads until end of file or a deadline, then kills the whole group and reaps the
 * shell. resolve() and environmentPath() only build the shell command and post-process run()'s
 * trimmed answer; environmentPath() retries without the interactive flag and cuts the value out
 * after a marker.
 */
#include "core/terminal/LoginShellPath.h"

#include "core/util/ShellQuote.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so the shell starts with this process's environment.
extern char** environ;

namespace tesmerin::LoginShellPath {

namespace {

using Clock = std::chrono::steady_clock;

// Printed just before the PATH value so it can be found after whatever the start-up files print;
// lastIndexOf picks its final occurrence.
const QString pathMarker = QStringLiteral("__TESMERIN_PATH__");

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..60000 ms so the value fits poll's int timeout; a longer wait only means
    // another poll round. Example: 90 s left gives 60000, and a passed deadline gives 0, which
    // makes poll return at once.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

pid_t spawnInOwnGroup(const QString& shell, const QStringList& arguments, int outputFd)
{
    // argv points into these strings, so they must stay alive until posix_spawnp has returned.
    std::vector<std::string> bytes;
    for (const QString& argument : QStringList(shell) + arguments) {
        bytes.push_back(argument.toLocal8Bit().toStdString());
    }
    std::vector<char*> argv;
    for (std::string& argument : bytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null keeps an interactive shell from waiting for input, and
    // standard error is discarded so only standard output reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe's own descriptor is close-on-exec, but the copy dup2 places on standard output is
    // not, so only that copy survives exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    // An empty mask unblocks every signal in the child, and SIGPIPE goes back to its default
    // action, whatever this process has set.
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigaddset(&signalSet, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    // Group 0 means a new group whose id is the child's pid; run() relies on this when it kills
    // -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawnp searches PATH when the shell has no slash; on failure it returns an error
    // number and pid is not used.
    const int result = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Reads the pipe until end of file and then waits for the child to end, both only until the deadline. The ended
// child is left unreaped, so that its process group id stays reserved for the caller to kill. Returns false when
// the deadline came first.
bool readUntilExit(int fd, pid_t pid, Clock::time_point deadline, QByteArray& output)
{
    char buffer[4096];
    for (;;) {
        pollfd entry{ fd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Timeout or a poll error: the deadline wins even when a leftover process still holds the
        // write end open.
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 is end of file, meaning every writer has closed its end; a read error also ends
        // reading, and the exit check below decides.
        if (got <= 0) {
            break;
        }
        output.append(buffer, got);
    }
    for (;;) {
        siginfo_t info{};
        // WNOWAIT reports the exit without reaping, and WNOHANG keeps the loop in charge of the
        // deadline. si_pid stays 0 while the child runs, which is why info is zeroed each round.
        const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (result == 0 && info.si_pid == pid) {
            return true;
        }
        if (result < 0 && errno != EINTR) {
            return false;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // Checks again every 5 ms until the child has exited or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

QString defaultShell()
{
    const QByteArray shell = qgetenv("SHELL");
    return shell.isEmpty() ? QStringLiteral("/bin/zsh") : QString::fromLocal8Bit(shell);
}

std::optional<QString> run(const QString& command, const QStringList& arguments, double timeout, const QString& shell)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // The command comes after the shell's flags, for example shell -lc "command -v git". The
    // parent's write end is closed right after, so end of file can arrive once the shell and its
    // children have closed theirs.
    const pid_t pid = spawnInOwnGroup(shell, arguments + QStringList(command), pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    // A negative timeout counts as zero, so the deadline is now and the first poll times out at
    // once.
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(timeout, 0.0)));
    QByteArray output;
    const bool finished = readUntilExit(pipeFds[0], pid, deadline, output);
    ::close(pipeFds[0]);
    // Whatever the shell left running in its group ends with it, also after a successful answer. The child is not
    // reaped yet, so its process group id cannot have been reused.
    ::kill(-pid, SIGKILL);
    int status = 0;
    // After SIGKILL the shell ends promptly; the wait is retried only when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A timeout fails even when the shell has exited cleanly meanwhile, and a shell ended by a
    // signal fails through WIFEXITED.
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(output).trimmed();
    // Output that is only whitespace counts as no answer.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> resolve(const QString& name, double timeout, const QString& shell)
{
    // ShellQuote::word keeps the name one shell word; "command -v" exits non-zero for an unknown
    // name, which run() turns into nothing.
    return run(QStringLiteral("command -v ") + ShellQuote::word(name), { QStringLiteral("-lc") }, timeout, shell);
}

std::optional<QString> environmentPath(double timeout, const QString& shell)
{
    // Builds printf '\n<marker>%s' "$PATH": the leading newline puts the marker on a line of its
    // own, even after start-up output that did not end its line.
    const QString command = QStringLiteral("printf '\\n") + pathMarker + QStringLiteral("%s' \"$PATH\"");
    // -i also reads the interactive start-up files; when that attempt fails (timeout, non-zero
    // exit or no output), the plain login shell is asked.
    std::optional<QString> answer = run(command, { QStringLiteral("-ilc") }, timeout, shell);
    if (!answer) {
        answer = run(command, { QStringLiteral("-lc") }, timeout, shell);
    }
    if (!answer) {
        return std::nullopt;
    }
    const qsizetype marker = answer->lastIndexOf(pathMarker);
    if (marker < 0) {
        return std::nullopt;
    }
    // Everything after the marker; for example, the answer "motd\n<marker>/usr/bin:/bin" gives
    // "/usr/bin:/bin".
    const QString path = answer->mid(marker + pathMarker.size()).trimmed();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace tesmerin::LoginShellPath
