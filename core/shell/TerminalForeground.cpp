/*
 * Passes a terminal's foreground to a child's process group and takes it back later. give()
 * records the previous group, the descriptor and the old SIGTTOU disposition in a Handover.
 * restore() must then receive that same Handover after the child has ended.
 */
#include "core/shell/TerminalForeground.h"

#include <unistd.h>

namespace tesmerin {

bool TerminalForeground::Handover::operator==(const Handover& other) const
{
    if (previousGroup != other.previousGroup || descriptor != other.descriptor
        || savedSIGTTOU.sa_handler != other.savedSIGTTOU.sa_handler
        || savedSIGTTOU.sa_flags != other.savedSIGTTOU.sa_flags) {
        return false;
    }
    // sa_mask is an opaque sigset_t, so it is compared signal by signal with sigismember over
    // every number below NSIG rather than byte by byte.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&savedSIGTTOU.sa_mask, signal) != sigismember(&other.savedSIGTTOU.sa_mask, signal)) {
            return false;
        }
    }
    return true;
}

std::optional<TerminalForeground::Handover> TerminalForeground::give(pid_t pid, int descriptor)
{
    if (::isatty(descriptor) != 1) {
        return std::nullopt;
    }
    const pid_t previous = ::tcgetpgrp(descriptor);
    const pid_t group = ::getpgid(pid);
    if (previous == -1 || group == -1 || group == previous) {
        return std::nullopt;
    }
    // SIGTTOU is ignored before the handover because restore() later calls tcsetpgrp from the
    // background, which would otherwise stop the caller.
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    Handover handover;
    handover.previousGroup = previous;
    handover.descriptor = descriptor;
    if (::sigaction(SIGTTOU, &ignore, &handover.savedSIGTTOU) != 0) {
        return std::nullopt;
    }
    if (::tcsetpgrp(descriptor, group) == 0) {
        ::kill(-group, SIGCONT);
        return handover;
    }
    ::sigaction(SIGTTOU, &handover.savedSIGTTOU, nullptr);
    return std::nullopt;
}

// The terminal is taken back while SIGTTOU is still ignored. The disposition is reinstated only
// afterwards, since the opposite order could stop the background caller at its own tcsetpgrp.
void TerminalForeground::restore(const std::optional<Handover>& handover)
{
    if (!handover) {
        return;
    }
    ::tcsetpgrp(handover->descriptor, handover->previousGroup);
    ::sigaction(SIGTTOU, &handover->savedSIGTTOU, nullptr);
}

} // namespace tesmerin
