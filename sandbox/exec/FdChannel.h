#pragma once

namespace tesmerin {

// Hands open descriptors across a Unix socket (SCM_RIGHTS), the one way a descriptor crosses from the executor
// into the sandbox's namespaces and back.
namespace FdChannel {
// Sends one byte `tag` and, when `fd` is not negative, the descriptor with it. Returns false on failure.
bool send(int channel, char tag, int fd);

// Receives one message; `tag` gets its byte and `fd` the descriptor (or -1). Returns false at end of stream
// or on failure.
bool receive(int channel, char& tag, int& fd);
} // namespace FdChannel

} // namespace tesmerin
