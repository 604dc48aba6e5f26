#pragma once

// Runs the real executor of the build for the executor tests: a scratch home outside /tmp (the profile lets
// programs use every socket under /tmp, so sockets meant to be out of reach must live elsewhere), rendered
// profiles, and a child that runs the executor with a status pipe, optionally as another user.

#include "core/launcher/SandboxProfile.h"
#include "core/sandbox/ProfileRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tesmerin::test {

inline std::string executorPath()
{
    return TESMERIN_BUILD_BUNDLE "/Contents/Helpers/sandbox-exec";
}

// A home folder below /var/tmp that the test owns (and can hand to another user), inside a scratch folder that
// also takes the profile files and goes away with it.
class ScratchHome {
public:
    ScratchHome()
        : m_dir("/var/tmp/tesmerin-exec-XXXXXX")
    {
        QDir().mkpath(m_dir.path() + "/home");
    }
    bool isValid() const { return m_dir.isValid(); }
    // The folder that holds the home and the profile files.
    QString base() const { return QDir(m_dir.path()).canonicalPath(); }
    QString path() const { return base() + "/home"; }
    QString path(const QString& relative) const { return path() + "/" + relative; }
    std::string str(const QString& relative = {}) const
    {
        return (relative.isEmpty() ? path() : path(relative)).toStdString();
    }
    QString mkdir(const QString& relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    QString write(const QString& relative, const QByteArray& content) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile out(path(relative));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(content);
        }
        return path(relative);
    }
    QByteArray read(const QString& relative) const
    {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir m_dir;
};

// Renders `profile` against `home` (protected paths: the build's bundle and the home's support folder) and
// writes it next to the home; returns the file's path.
inline std::string writeProfile(const ScratchHome& home, const SandboxProfile& profile,
    std::optional<int> proxyPort = std::nullopt, const QString& name = "profile.sb")
{
    const QString text = ProfileRenderer().render(profile, home.path(), proxyPort,
        { QStringLiteral(TESMERIN_BUILD_BUNDLE), home.path("Library/Application Support/Tesmerin") }, true);
    const QString file = home.base() + "/" + name;
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text.toUtf8());
    out.close();
    ::chmod(file.toLocal8Bit().constData(), 0644);
    return file.toStdString();
}

struct ExecResult {
    int exitCode = -1;
    std::string status; // the line written to the status descriptor ("" when none)
    std::string out;
    std::string err;
};

struct ExecOptions {
    std::map<std::string, std::string> environment; // added to (or replacing) the test's own
    std::vector<std::string> removedEnvironment;
    uid_t uid = 0; // run as this user when not 0 (the test runs as root then)
    std::chrono::seconds limit{ 20 };
};

// Runs `sandbox-exec` with `arguments` (after argv[0]) and collects everything it reports.
inline ExecResult runExecutor(const std::vector<std::string>& arguments, const ExecOptions& options = {},
    const std::string& executable = executorPath())
{
    ExecResult result;
    int outPipe[2], errPipe[2], statusPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        return result;
    }
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& name : options.removedEnvironment) {
        env.erase(name);
    }
    for (const auto& [name, value] : options.environment) {
        env[name] = value;
    }
    constexpr int kStatusFd = 9;
    env["TESMERIN_EXEC_STATUS_FD"] = std::to_string(kStatusFd);
    std::vector<std::string> argvStorage{ executable };
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStorage;
    for (const auto& [name, value] : env) {
        envStorage.push_back(name + "=" + value);
    }
    std::vector<char*> argv, envp;
    for (auto& s : argvStorage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    for (auto& s : envStorage) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::dup2(statusPipe[1], kStatusFd);
        ::fcntl(kStatusFd, F_SETFD, 0);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (options.uid != 0) {
            const gid_t none[] = { static_cast<gid_t>(options.uid) };
            if (::setgroups(1, none) != 0 || ::setresgid(options.uid, options.uid, options.uid) != 0
                || ::setresuid(options.uid, options.uid, options.uid) != 0) {
                _exit(90);
            }
        }
        ::execve(argv[0], argv.data(), envp.data());
        _exit(91);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(statusPipe[1]);
    pollfd fds[3] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 }, { statusPipe[0], POLLIN, 0 } };
    std::string* sinks[3] = { &result.out, &result.err, &result.status };
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    int open = 3;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 3, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) {
        ::kill(-child, SIGKILL);
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Runs a /bin/sh script under the profile file.
inline ExecResult runScript(const std::string& profileFile, const std::string& script, const ExecOptions& options = {})
{
    return runExecutor({ "-f", profileFile, "/bin/sh", "-c", script }, options);
}

} // namespace tesmerin::test
