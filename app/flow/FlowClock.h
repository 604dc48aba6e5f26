#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace tesmerin {

// Time as the start, stop and restart flow sees it: a steady clock and a pause that lets the event loop run
// while it waits, then calls its continuation on the main thread. Tests pass a clock of their own so that long
// waits pass at once.
struct FlowClock {
    using Duration = std::chrono::milliseconds;

    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(Duration, std::function<void()>)> pause;

    // The steady clock and a single-shot timer; `context` ends pending continuations when it is destroyed.
    static FlowClock system(QObject* context);
};

} // namespace tesmerin
