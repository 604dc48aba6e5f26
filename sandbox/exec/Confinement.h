#pragma once

#include <string>

namespace tesmerin {

// The restrictions the executor applies to its own process right before it becomes the program, inside the
// mount, process and (when asked) network namespaces.
namespace Confinement {
// no_new_privs (setuid programs gain nothing), a seccomp filter refusing the terminal-injection ioctls
// TIOCSTI and TIOCLINUX, and, where the kernel offers it, a Landlock scope that keeps signals and abstract
// Unix sockets inside the sandbox. Returns an empty string on success, else the reason it failed.
std::string apply();

// Whether the kernel offers the Landlock scopes for signals and abstract Unix sockets.
bool kernelScopesAvailable();
} // namespace Confinement

} // namespace tesmerin
