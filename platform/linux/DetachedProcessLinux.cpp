#include "platform/DetachedProcess.h"

#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tesmerin::DetachedProcess {

namespace {

QString describe(const QString& program, int error)
{
    return program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Runs in the grandchild after fork: only async-signal-safe calls until exec.
[[noreturn]] void execDetached(int reportFd, int nullFd, const char* path, char* const* argv)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(nullFd, STDIN_FILENO);
    dup2(nullFd, STDOUT_FILENO);
    dup2(nullFd, STDERR_FILENO);
    execve(path, argv, environ);
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

} // namespace

std::optional<QString> start(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return describe(QString(), ENOENT);
    }
    const QString program = arguments.first();
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return describe(program, ENOENT);
    }

    // Everything the children need is prepared here, so that they allocate nothing between fork and exec.
    const std::string pathBytes = path.toLocal8Bit().toStdString();
    std::vector<std::string> argumentBytes;
    for (const QString& argument : arguments) {
        argumentBytes.push_back(argument.toLocal8Bit().toStdString());
    }
    std::vector<char*> argv;
    for (std::string& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        return describe(program, errno);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(nullFd);
        return describe(program, error);
    }

    // Double fork: the intermediate child starts a new session and exits at once, so the program is adopted by
    // init (or the subreaper) and never lingers as our zombie. The report pipe closes on a successful exec.
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            execDetached(report[1], nullFd, pathBytes.c_str(), argv.data());
        }
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    const int forkError = errno;
    ::close(report[1]);
    ::close(nullFd);
    if (intermediate < 0) {
        ::close(report[0]);
        return describe(program, forkError);
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) { }

    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        return describe(program, error);
    }
    return std::nullopt;
}

} // namespace tesmerin::DetachedProcess
