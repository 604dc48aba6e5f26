#pragma once

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesmerin::test {

// Runs `action` as a user that permissions bind: directly when the tests are not run as root, else in a child that
// first drops to the unprivileged user 65534. True when the action returned true.
template <typename Action> bool asUnprivilegedUser(const Action& action)
{
    if (::geteuid() != 0) {
        return action();
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && action() ? 0 : 1);
    }
    int status = -1;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tesmerin::test
