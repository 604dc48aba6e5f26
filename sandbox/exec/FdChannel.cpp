/*
 * Passes one tag byte per message over a Unix socket, optionally with one descriptor as SCM_RIGHTS
 * ancillary data. Each send matches one receive, so a tag and its descriptor always arrive
 * together.
 */
#include "FdChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesmerin {

bool FdChannel::send(int channel, char tag, int fd)
{
    iovec iov{ &tag, 1 };
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The buffer is sized and aligned for exactly one descriptor and is attached only when one is
    // sent.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&msg);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error instead of raising SIGPIPE.
        sent = ::sendmsg(channel, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

bool FdChannel::receive(int channel, char& tag, int& fd)
{
    fd = -1;
    iovec iov{ &tag, 1 };
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec, so it does not pass into a
        // program executed later.
        got = ::recvmsg(channel, &msg, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // 0 means the peer closed the socket.
    if (got != 1) {
        return false;
    }
    // Only SCM_RIGHTS data is taken; without it, fd keeps the -1 set on entry.
    for (cmsghdr* header = CMSG_FIRSTHDR(&msg); header != nullptr; header = CMSG_NXTHDR(&msg, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
        }
    }
    return true;
}

} // namespace tesmerin
