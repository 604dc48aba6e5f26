#pragma once

#include "app/flow/FlowClock.h"

#include <deque>
#include <functional>
#include <utility>

namespace tesmerin::test {

// A flow clock whose time moves only when a pause is run. Pauses wait in a queue until the test runs them, one
// at a time or all, so a test can act while a flow waits; with `runPausesAtOnce` they pass as they are asked for.
class FakeFlowClock {
public:
    using Duration = FlowClock::Duration;

    Duration now{ 0 };
    bool runPausesAtOnce = true;
    std::deque<std::pair<Duration, std::function<void()>>> pending;

    FlowClock clock()
    {
        return FlowClock{
            [this] { return std::chrono::steady_clock::time_point(now); },
            [this](Duration duration, std::function<void()> continuation) {
                pending.emplace_back(duration, std::move(continuation));
                if (runPausesAtOnce && !m_running) {
                    m_running = true;
                    runAll();
                    m_running = false;
                }
            },
        };
    }

    // Runs the oldest waiting pause; false when none waits.
    bool runOne()
    {
        if (pending.empty()) {
            return false;
        }
        auto [duration, continuation] = std::move(pending.front());
        pending.pop_front();
        now += duration;
        continuation();
        return true;
    }

    void runAll()
    {
        while (runOne()) { }
    }

private:
    bool m_running = false;
};

} // namespace tesmerin::test
