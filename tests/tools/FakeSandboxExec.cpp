// Stands in for the sandbox executor in tests: takes the same command line and speaks the same status protocol,
// but confines nothing. Its environment steers it:
//   FAKE_EXEC_RECORD  file that receives its pid, arguments, environment and open descriptors at start
//   FAKE_EXEC_MODE    ok (default: run the program, report once it runs), refuse, silent, hang, garbled
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Holds the descriptor named by TESMERIN_EXEC_STATUS_FD, or -1 when there is none or after the one
// status line has gone out, so any later report call does nothing.
int statusFd = -1;

// Writes one line and closes the descriptor, so the reader sees end-of-file right after the
// status.
void report(const std::string& line)
{
    if (statusFd < 0) {
        return;
    }
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(statusFd, text.data(), text.size());
    ::close(statusFd);
    statusFd = -1;
}

void record(const char* path, int argc, char** argv)
{
    std::ofstream out(path, std::ios::trunc);
    out << "pid:\n" << ::getpid() << "\n";
    out << "argv:\n";
    for (int i = 0; i < argc; ++i) {
        out << argv[i] << "\n";
    }
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    // Sorting keeps the record stable for comparison whatever order the environment arrives in.
    std::sort(variables.begin(), variables.end());
    out << "env:\n";
    for (const std::string& variable : variables) {
        out << variable << "\n";
    }
    out << "fds:\n";
    // The listing also shows the descriptor opendir itself holds and the status descriptor if it
    // is set.
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.') {
                out << entry->d_name << "\n";
            }
        }
        ::closedir(fds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* fd = std::getenv("TESMERIN_EXEC_STATUS_FD")) {
        statusFd = std::atoi(fd);
        ::fcntl(statusFd, F_SETFD, FD_CLOEXEC);
    }
    if (const char* path = std::getenv("FAKE_EXEC_RECORD")) {
        record(path, argc, argv);
    }
    const std::string mode = std::getenv("FAKE_EXEC_MODE") ? std::getenv("FAKE_EXEC_MODE") : "ok";
    // Usage is checked before the mode, so a short command line gets the usage error in every
    // mode.
    if (argc < 4 || std::strcmp(argv[1], "-f") != 0) {
        report("error usage: sandbox-exec -f <profile> <program> [arguments...]");
        return 2;
    }
    if (mode == "refuse") {
        report("error unsupported rule: (deny everything)");
        return 1;
    }
    // Exits without a line; the reader only sees end-of-file.
    if (mode == "silent") {
        return 1;
    }
    if (mode == "garbled") {
        report("maybe");
        return 1;
    }
    // Keeps the status descriptor open with no line for 30 seconds, to exercise the caller's
    // time-out.
    if (mode == "hang") {
        ::sleep(30);
        return 1;
    }

    ::unsetenv("TESMERIN_EXEC_STATUS_FD");
    ::unsetenv("TESMERIN_SESSION_DIR");
    int execPipe[2];
    // A successful execv closes the close-on-exec write end, so the parent's read gets
    // end-of-file. A failed execv sends errno through the pipe instead.
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        report("error pipe");
        return 1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[3], argv + 3);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(execPipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execPipe[1]);
    int error = 0;
    if (::read(execPipe[0], &error, sizeof error) == sizeof error) {
        report(std::string("error cannot execute ") + argv[3] + ": " + std::strerror(error));
        ::waitpid(child, nullptr, 0);
        return 126;
    }
    report("ok");
    int status = 0;
    ::waitpid(child, &status, 0);
    // Passes the program's exit code on; a program killed by signal 9 yields 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
