#pragma once

#include <QObject>

namespace tesmerin::test {

// Counts how often a signal is emitted while the counter exists.
struct SignalCount {
    template <typename Sender, typename Signal> SignalCount(const Sender* sender, Signal signal)
    {
        m_connection = QObject::connect(sender, signal, [this] { ++count; });
    }
    ~SignalCount() { QObject::disconnect(m_connection); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;

    int count = 0;

private:
    QMetaObject::Connection m_connection;
};

} // namespace tesmerin::test
