/*
 * Both halves of the single-port relay. Inside, serve accepts on the socket from listen. For each
 * client it sends a 'c' request over the channel and receives either a connected socket (tag 'f')
 * or none (tag 'e'). Outside, answer reads one request at a time and connects to the host's
 * loopback port. Each request is answered before the next one is sent, so the channel carries
 * strict request/answer pairs. For each socket it receives, serve forks a child that runs pump
 * between client and upstream, so the parent goes straight back to accepting.
 */
#include "NetworkRelay.h"

#include "FdChannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesmerin {

namespace {

// The IPv4 loopback address with the given port, both fields in network byte order.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// write may take only part of the buffer, so it loops until every byte is out; any error other
// than EINTR gives false.
bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies both directions until both have ended, passing each end-of-stream on as a half close.
[[noreturn]] void pump(int a, int b)
{
    pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
    const int peer[2] = { b, a };
    // open counts the directions still copying; the relay child exits once both have stopped.
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count as readable, so the read below sees the end or the error
            // and this direction is closed.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0 && writeAll(peer[i], buffer, n)) {
                continue;
            }
            // Anything else closes this direction: end of stream, a read error or a failed write.
            // The peer's writing side is shut down so it sees end of stream, while the other
            // direction may still carry data. A negative fd is ignored by poll from then on.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ::shutdown(peer[i], SHUT_WR);
            fds[i].fd = -1;
            --open;
        }
    }
    // _exit skips the atexit handlers and stdio buffers inherited from the parent through fork.
    _exit(0);
}

} // namespace

int NetworkRelay::listen(int port, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("Socket nicht anlegbar: ") + std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets the port be bound again right after an earlier listener on it has closed.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    // errno still holds the failure of bind or listen, whichever failed, when the message is
    // built.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        error = "Weiterleitung des Proxy-Ports " + std::to_string(port) + " nicht moeglich: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void NetworkRelay::serve(int listener, int channel)
{
    // Finished copiers are reaped by the kernel.
    ::signal(SIGCHLD, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    // The channel is polled only to notice that the executor has gone: any event on it, including
    // POLLHUP, ends the relay.
    pollfd fds[2] = { { listener, POLLIN, 0 }, { channel, POLLIN, 0 } };
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(1);
        }
        if (fds[1].revents != 0) {
            // The executor outside has gone: nothing can be relayed any more.
            _exit(0);
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        // A failed accept drops only that attempt; the loop keeps serving.
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        char tag = 0;
        int upstream = -1;
        // A failed request or answer means the executor has gone, so the relay process ends.
        if (!FdChannel::send(channel, 'c', -1) || !FdChannel::receive(channel, tag, upstream)) {
            _exit(0);
        }
        // A refusal comes without a descriptor; the client is then just closed, which the program
        // inside sees as a dropped connection.
        if (upstream >= 0) {
            // The child drops the listener and the channel, and pump never returns. The parent
            // closes its own copies of upstream and client. If fork fails, the connection is
            // simply closed.
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(listener);
                ::close(channel);
                pump(client, upstream);
            }
            ::close(upstream);
        }
        ::close(client);
    }
}

bool NetworkRelay::answer(int channel, int port)
{
    char tag = 0;
    int unused = -1;
    // The tag is not checked: any message counts as a request, and a descriptor sent with it is
    // closed.
    if (!FdChannel::receive(channel, tag, unused)) {
        return false;
    }
    if (unused >= 0) {
        ::close(unused);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    // connect blocks until the host port accepts or refuses; on refusal, or if no socket could be
    // made, the answer is 'e' without a descriptor.
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The receiver gets its own copy of the descriptor, so the local one is closed in every case
    // after sending.
    const bool sent = FdChannel::send(channel, connected ? 'f' : 'e', connected ? fd : -1);
    if (fd >= 0) {
        ::close(fd);
    }
    return sent;
}

} // namespace tesmerin
