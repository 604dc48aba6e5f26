#pragma once

#include <QThread>

#include <chrono>
#include <functional>

namespace tesmerin::test {

// Polls `condition` until it holds or `limit` has passed; true when it held.
inline bool waitUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

} // namespace tesmerin::test
