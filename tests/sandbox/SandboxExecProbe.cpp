/*
 * Turns the test program into its own sandbox probe. A namespace-scope initializer calls runProbe
 * before main. runProbe reads the raw arguments and, when the first one is "--exec-probe",
 * performs a single operation and ends with _exit, so the test main never starts. Each operation
 * reports through answer, which prints its outcome and exits with status 0. The result therefore
 * lives in the output, and only an unknown or malformed probe exits with 2.
 */
#include "SandboxExecProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tesmerin::test {

std::string probeProgram()
{
    char buffer[4096];
    // readlink does not terminate the buffer, so the string is built from the returned length. On
    // failure the result is empty.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

namespace {

[[noreturn]] void answer(bool ok, const std::string& detail = {})
{
    // errno is read first, because printf may change it.
    const int error = errno;
    if (ok) {
        std::printf("ok%s%s\n", detail.empty() ? "" : " ", detail.c_str());
    } else {
        std::printf("fail %s\n", strerrorname_np(error) ? strerrorname_np(error) : "?");
    }
    std::fflush(stdout);
    // _exit skips static destructors and the test framework. stdout is flushed first because _exit
    // does not flush it.
    _exit(0);
}

[[noreturn]] void connectUnix(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    answer(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
}

// Connects, sends a line and answers with the line that comes back.
[[noreturn]] void connectTcp(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    // Three-second send and receive limits turn a blocked or silent peer into a failure instead of
    // a hang.
    const timeval limit{ 3, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        answer(false);
    }
    const char ping[] = "ping\n";
    if (::write(fd, ping, sizeof ping - 1) != sizeof ping - 1) {
        answer(false);
    }
    char reply[64] = {};
    const ssize_t n = ::read(fd, reply, sizeof reply - 1);
    if (n <= 0) {
        answer(false);
    }
    // One trailing newline is dropped, so a reply of "abc\n" prints as "ok abc".
    answer(true, std::string(reply, static_cast<size_t>(n - (reply[n - 1] == '\n' ? 1 : 0))));
}

[[noreturn]] void resolve(const std::string& name)
{
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, nullptr, &result);
    // getaddrinfo reports errors through its return value, not through errno, so a fixed errno
    // gives every failure the same name.
    errno = EHOSTUNREACH;
    answer(rc == 0);
}

// A terminal of our own as controlling terminal, so that only a filter can stop the injection.
[[noreturn]] void terminalIoctl(bool linuxConsole)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        answer(false);
    }
    ::setsid();
    const int slave = ::open(::ptsname(master), O_RDWR);
    ::ioctl(slave, TIOCSCTTY, 0);
    if (linuxConsole) {
        char subcode = 7; // the mouse-reporting query
        answer(::ioctl(slave, TIOCLINUX, &subcode) == 0);
    }
    char c = 'x';
    answer(::ioctl(slave, TIOCSTI, &c) == 0);
}

int runProbe()
{
    // The arguments come from /proc/self/cmdline, split at NUL bytes, because this runs before
    // main receives argv.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) {
        args.push_back(arg);
    }
    if (args.size() < 3 || args[1] != "--exec-probe") {
        // Not a probe, so the normal test run goes on.
        return 0;
    }
    const std::string& what = args[2];
    // Each probe checks its argument count. A wrong count falls through to "unknown probe" and
    // exit status 2.
    if (what == "connect-unix" && args.size() == 4) {
        connectUnix(args[3]);
    } else if (what == "connect-tcp" && args.size() == 5) {
        connectTcp(args[3], std::atoi(args[4].c_str()));
    } else if (what == "resolve" && args.size() == 4) {
        resolve(args[3]);
    } else if (what == "kill" && args.size() == 4) {
        answer(::kill(std::atoi(args[3].c_str()), SIGTERM) == 0);
    } else if (what == "tiocsti") {
        terminalIoctl(false);
    } else if (what == "tioclinux") {
        terminalIoctl(true);
    } else if (what == "hold" && args.size() == 4) {
        // "holding" tells the parent that the probe is running before it sleeps for the given
        // number of seconds.
        std::printf("holding\n");
        std::fflush(stdout);
        ::sleep(static_cast<unsigned>(std::atoi(args[3].c_str())));
        _exit(0);
    }
    std::printf("unknown probe\n");
    _exit(2);
}

// Runs before the test main, so that the probe needs no test machinery.
const int probeRan = runProbe();

} // namespace

} // namespace tesmerin::test
