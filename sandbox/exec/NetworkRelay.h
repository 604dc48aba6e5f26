#pragma once

#include <string>

namespace tesmerin {

// Makes exactly one host port, 127.0.0.1:<port>, reachable from inside an isolated network namespace. Inside, a
// listener on the namespace's own 127.0.0.1:<port> asks the executor outside for each connection; the executor
// connects to the host's 127.0.0.1:<port> and hands the connected socket back over a Unix socket pair, and the
// relay copies bytes between the two. The executor alone chooses the destination, so nothing inside can reach
// any other address through it.
namespace NetworkRelay {
// Inside: listens on 127.0.0.1:`port`. Returns the socket, or -1 with `error` set.
int listen(int port, std::string& error);

// Inside: serves connections until the channel to the executor closes. Never returns.
[[noreturn]] void serve(int listener, int channel);

// Outside: answers one request read from `channel` with a socket connected to the host's 127.0.0.1:`port`
// (or a refusal when the connection fails). Returns false once the channel has closed.
bool answer(int channel, int port);
} // namespace NetworkRelay

} // namespace tesmerin
