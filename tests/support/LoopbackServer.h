#pragma once

// Plain blocking sockets on the loopback interface for tests and benchmarks of network code: a small threaded
// server and client helpers. Every socket carries receive and send time-outs so a fault never hangs a test.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tesmerin::test {

inline void setSocketTimeout(int fd, int seconds)
{
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A blocking connection to 127.0.0.1 (or ::1) at the port; -1 when refused.
inline int connectLoopback(quint16 port, bool ipv6 = false, int timeoutSeconds = 10)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    setSocketTimeout(fd, timeoutSeconds);
    int result;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

inline bool sendAll(int fd, const QByteArray& bytes)
{
    return sendAll(fd, bytes.constData(), size_t(bytes.size()));
}

// Reads until the peer closes, an error or time-out, or more than the limit arrived.
inline QByteArray receiveAll(int fd, qsizetype limit = 1 << 24)
{
    QByteArray result;
    char chunk[65536];
    while (result.size() <= limit) {
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0) {
            break;
        }
        result.append(chunk, count);
    }
    return result;
}

inline QByteArray receiveExactly(int fd, qsizetype size)
{
    QByteArray result;
    char chunk[65536];
    while (result.size() < size) {
        const ssize_t count = ::recv(fd, chunk, std::min<size_t>(sizeof chunk, size_t(size - result.size())), 0);
        if (count <= 0) {
            break;
        }
        result.append(chunk, count);
    }
    return result;
}

// Reads byte by byte up to and including the first empty line, so nothing after the head is consumed.
inline QByteArray receiveHead(int fd, qsizetype limit = 65536)
{
    QByteArray head;
    char byte;
    while (!head.endsWith("\r\n\r\n") && head.size() < limit && ::recv(fd, &byte, 1, 0) == 1) {
        head.append(byte);
    }
    return head;
}

// A server on a loopback port that runs the handler on a thread of its own for every accepted connection and
// closes the connection when the handler returns.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler, bool ipv6 = false, int backlog = 128)
        : m_handler(std::move(handler))
    {
        m_listener = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            ::setsockopt(m_listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::listen(m_listener, backlog);
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::listen(m_listener, backlog);
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        if (m_handler) {
            m_acceptor = std::thread([this] { acceptLoop(); });
        }
    }

    ~LoopbackServer()
    {
        m_stop = true;
        if (m_acceptor.joinable()) {
            m_acceptor.join();
        }
        std::vector<std::thread> workers;
        {
            const std::lock_guard lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        ::close(m_listener);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const { return m_port; }
    int listener() const { return m_listener; }
    int accepted() const { return m_accepted.load(); }

    // Sends back everything it receives; half-closes when the client half-closes.
    static void echo(int fd)
    {
        char chunk[65536];
        for (;;) {
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0 || !sendAll(fd, chunk, size_t(count))) {
                break;
            }
        }
        ::shutdown(fd, SHUT_WR);
    }

    // Reads until the client half-closes, then answers with the number of bytes read (8 bytes, host order).
    static void count(int fd)
    {
        std::vector<char> chunk(1 << 18);
        quint64 total = 0;
        for (;;) {
            const ssize_t received = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (received <= 0) {
                break;
            }
            total += quint64(received);
        }
        sendAll(fd, reinterpret_cast<const char*>(&total), sizeof total);
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd entry{ m_listener, POLLIN, 0 };
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ++m_accepted;
            setSocketTimeout(fd, 20);
            const std::lock_guard lock(m_mutex);
            m_workers.emplace_back([this, fd] {
                m_handler(fd);
                ::close(fd);
            });
        }
    }

    Handler m_handler;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{ false };
    std::atomic<int> m_accepted{ 0 };
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

// Opens a tunnel: connects to the proxy, sends the request (plus anything to send with it in the same write)
// and reads the reply head. The status line is returned; the socket stays open in fd.
inline QByteArray requestTunnel(quint16 proxyPort, const QByteArray& request, int& fd, int timeoutSeconds = 10)
{
    fd = connectLoopback(proxyPort, false, timeoutSeconds);
    if (fd < 0 || !sendAll(fd, request)) {
        return {};
    }
    const QByteArray head = receiveHead(fd);
    return head.left(head.indexOf("\r\n"));
}

} // namespace tesmerin::test
