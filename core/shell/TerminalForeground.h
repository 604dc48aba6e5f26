#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>

namespace tesmerin {

// Hands a terminal's foreground process group to a child (a shell started on the caller's own terminal) and takes
// it back after the child has ended.
struct TerminalForeground {
    // What restore() needs to undo a handover.
    struct Handover {
        pid_t previousGroup = -1;
        int descriptor = -1;
        // The complete SIGTTOU disposition before the handover (handler, flags and mask), the default one included,
        // so that restoring brings back exactly what was there.
        struct sigaction savedSIGTTOU { };

        bool operator==(const Handover& other) const;
    };

    // Makes the process group of the child the terminal's foreground group and wakes that group with SIGCONT.
    // SIGTTOU is ignored from then on, so the caller, now in the background, can take the terminal back.
    // Nothing when the descriptor is no terminal, it has no foreground group, the child has no group, the child's
    // group is in the foreground already, or the terminal refuses; the terminal and SIGTTOU are then unchanged.
    static std::optional<Handover> give(pid_t pid, int descriptor);

    // Gives the terminal back to the previous group and reinstates the saved SIGTTOU disposition. Nothing for an
    // absent handover; a refused give-back is silent.
    static void restore(const std::optional<Handover>& handover);
};

} // namespace tesmerin
