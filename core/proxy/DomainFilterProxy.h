#pragma once

#include "core/proxy/DomainFilter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tesmerin {

// One request the proxy refused because its host is not on the allow-list.
struct ProxyDenyEvent {
    QString host; // as written in the request, not normalised
    quint16 port = 0;
    QDateTime date;

    bool operator==(const ProxyDenyEvent&) const = default;
};

// A local HTTP CONNECT proxy on 127.0.0.1 that opens tunnels only to hosts its filter allows. The listener and
// every connection run on one thread of the proxy's own; no thread per connection.
class DomainFilterProxy {
public:
    class StartError : public std::runtime_error {
    public:
        enum class Kind { listenerFailed, listenerNotReady };

        // The listener could not be created or failed before it was ready; the message is the system's.
        static StartError listenerFailed(const QString& message);
        // The listener did not become ready in time, or has no port.
        static StartError listenerNotReady();

        Kind kind() const { return m_kind; }
        const QString& message() const { return m_message; }
        bool operator==(const StartError& other) const
        {
            return m_kind == other.m_kind && m_message == other.m_message;
        }

    private:
        StartError(Kind kind, const QString& message, const QString& text);
        Kind m_kind;
        QString m_message;
    };

    using DenyHandler = std::function<void(const ProxyDenyEvent&)>;
    // Turns a host name into address literals, in the order they should be tried. Called on a worker thread.
    using Resolver = std::function<QStringList(const QString& host)>;

    struct Options {
        // How long a tunnel may take to resolve and reach its destination before the client gets 502.
        std::chrono::milliseconds connectTimeout{ 15000 };
        // How long a client may take to send its request head before it gets 405.
        std::chrono::milliseconds headTimeout{ 30000 };
        // How long start() waits for the listener.
        std::chrono::milliseconds startTimeout{ 10000 };
        // Empty: the system resolver. Address literals never reach it.
        Resolver resolve;
    };

    // The label of the proxy's thread; the kernel keeps only its first 15 bytes as the thread's name.
    static inline const QString queueLabel = QStringLiteral("app.tesmerin.domain-filter-proxy");

    explicit DomainFilterProxy(DomainFilter filter);
    DomainFilterProxy(DomainFilter filter, Options options);
    DomainFilterProxy(const DomainFilterProxy&) = delete;
    DomainFilterProxy& operator=(const DomainFilterProxy&) = delete;
    // Stops the proxy: its port never outlives it.
    ~DomainFilterProxy();

    const DomainFilter& filter() const { return m_filter; }
    // The listening port; 0 until a start succeeded.
    quint16 port() const { return m_port.load(); }

    // Told about every refused host, on the proxy's thread. Set it before start().
    DenyHandler onDeny;

    // Opens the listener on 127.0.0.1 with a free port and returns that port once the proxy accepts connections
    // (waits at most the start time-out). Throws StartError. After any start the owner calls stop() before starting
    // again; starting a proxy that runs is a programming error (std::logic_error).
    quint16 start();

    // Closes the listener and every connection and returns once they are closed. Called from the deny handler it
    // only asks the proxy thread to finish, since it cannot wait for itself.
    void stop();

private:
    class Loop;

    DomainFilter m_filter;
    Options m_options;
    std::atomic<quint16> m_port{ 0 };
    std::shared_ptr<Loop> m_loop;
    std::thread m_thread;
};

} // namespace tesmerin
