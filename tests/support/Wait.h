#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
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

// Waits until `path` holds content ending in a line break and returns it (empty on time-out).
inline QByteArray waitForFile(const QString& path, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QByteArray content;
    const bool complete = waitUntil(
        [&] {
            QFile file(path);
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return content.endsWith('\n');
        },
        limit);
    return complete ? content : QByteArray();
}

} // namespace tesmerin::test
