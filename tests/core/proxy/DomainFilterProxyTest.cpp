/*
 * Exercises DomainFilterProxy end to end over loopback sockets. A client sends an HTTP CONNECT
 * head, and the proxy checks the host against a DomainFilter, resolves names through the resolve
 * option and relays bytes to a LoopbackServer. The fixture starts a proxy before each test. Under
 * one mutex it records resolved hosts, deny events and the names of the threads they came from,
 * because the proxy calls back from its own threads. Tests that need other timeouts or resolvers
 * stop the fixture's proxy and start a new one.
 */
#include "core/proxy/DomainFilterProxy.h"
#include "support/LoopbackServer.h"
#include "support/ThreadNames.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace tesmerin;
using namespace tesmerin::test;
using namespace std::chrono_literals;

namespace {

// The exact reply to an accepted CONNECT, a status line followed by the empty line that ends the
// head.
const QByteArray established = "HTTP/1.1 200 Connection Established\r\n\r\n";

// Builds a refusal as the proxy is expected to write it: plain text, Connection: close and a
// Content-Length equal to the body's byte count.
QByteArray expectedReply(const QByteArray& status, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray methodNotAllowed
    = expectedReply("405 Method Not Allowed", "Tesmerin-Proxy: nur HTTP CONNECT wird unterstuetzt\n");
const QByteArray unreachable = expectedReply("502 Bad Gateway", "Tesmerin: Ziel nicht erreichbar\n");
const QByteArray unreachableInTime = expectedReply("502 Bad Gateway", "Tesmerin: Ziel nicht erreichbar (Timeout)\n");

QByteArray forbidden(const QByteArray& host)
{
    return expectedReply("403 Forbidden", "Tesmerin: Host nicht in der Allowlist: " + host + "\n");
}

// The buffer starts zeroed, so a failed call gives an empty name. Linux keeps thread names to 15
// characters plus the terminator, hence the left(15) comparisons below.
QString currentThreadName()
{
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return QString::fromUtf8(name);
}

// A proxy that allows 127.0.0.1, ::1 and every host below allowed.test. Host names are resolved by a stand-in
// that records what it was asked and answers 127.0.0.1, so no lookup leaves the machine.
class DomainFilterProxyTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(DomainFilterProxy::Options options)
    {
        // Any resolver in the caller's options is replaced by this recording one, so custom
        // options passed here change only the other settings.
        options.resolve = [this](const QString& host) {
            const std::lock_guard lock(mutex);
            resolved.append(host);
            lookupThread = currentThreadName();
            return QStringList{ "127.0.0.1" };
        };
        proxy = std::make_unique<DomainFilterProxy>(DomainFilter({ "127.0.0.1", "::1", "*.allowed.test" }), options);
        // Set before start() so that the handler is in place when the first connection arrives.
        proxy->onDeny = [this](const ProxyDenyEvent& event) {
            const std::lock_guard lock(mutex);
            denied.append(event);
            denyThread = currentThreadName();
        };
        port = proxy->start();
    }

    // Returns a copy taken under the lock, so the test reads a consistent snapshot while proxy
    // threads keep appending.
    QStringList resolvedHosts()
    {
        const std::lock_guard lock(mutex);
        return resolved;
    }

    QList<ProxyDenyEvent> denyEvents()
    {
        const std::lock_guard lock(mutex);
        return denied;
    }

    // Sends the raw request, ends the client's stream, and returns everything the proxy answers until it closes
    // the connection.
    QByteArray exchange(const QByteArray& request)
    {
        const int fd = connectLoopback(port);
        // ASSERT macros work only in functions returning void, so a failed connect is merely
        // recorded here.
        EXPECT_GE(fd, 0);
        sendAll(fd, request);
        ::shutdown(fd, SHUT_WR);
        const QByteArray answer = receiveAll(fd);
        ::close(fd);
        return answer;
    }

    // Guards the four fields below, which the resolver and the deny handler write from the proxy's
    // threads.
    std::mutex mutex;
    QStringList resolved;
    QList<ProxyDenyEvent> denied;
    QString denyThread;
    QString lookupThread;
    std::unique_ptr<DomainFilterProxy> proxy;
    quint16 port = 0;
};

TEST_F(DomainFilterProxyTest, RelaysBothWaysAndDeliversBytesSentWithTheHeadFirst)
{
    LoopbackServer server(LoopbackServer::echo);
    int fd = -1;
    // The first bytes of the tunnel travel in the same write as the head, as a TLS client hello would.
    const QByteArray request = "CONNECT 127.0.0.1:" + QByteArray::number(server.port())
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n\r\nEARLY-BYTES|";
    fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, request));
    EXPECT_EQ(receiveHead(fd), established);
    ASSERT_TRUE(sendAll(fd, QByteArray("later")));
    // The 17 bytes are the 12 early bytes followed by the 5 later ones, echoed in order.
    EXPECT_EQ(receiveExactly(fd, 17), QByteArray("EARLY-BYTES|later"));

    // The 3 MiB pattern is written from a second thread because the echo returns data while it is
    // sent. A single thread writing it all first could fill the buffers in both directions and
    // stall.
    QByteArray bulk(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bulk.size(); ++i) {
        bulk[i] = char((i * 131) >> 3);
    }
    std::thread writer([&] { sendAll(fd, bulk); });
    EXPECT_EQ(receiveExactly(fd, bulk.size()), bulk);
    writer.join();
    ::close(fd);
    EXPECT_TRUE(denyEvents().isEmpty());
    EXPECT_TRUE(resolvedHosts().isEmpty()) << "an address literal needs no lookup";
}

struct AcceptedTarget {
    const char* name;
    QByteArray requestLine; // %1 stands for the port
    bool ipv6;
};

class DomainFilterProxyAccepts : public DomainFilterProxyTest, public ::testing::WithParamInterface<AcceptedTarget> { };

TEST_P(DomainFilterProxyAccepts, OpensTheTunnel)
{
    LoopbackServer server(LoopbackServer::echo, GetParam().ipv6);
    int fd = -1;
    const QByteArray line = QByteArray(GetParam().requestLine).replace("%1", QByteArray::number(server.port()));
    EXPECT_EQ(requestTunnel(port, line + "\r\n\r\n", fd), "HTTP/1.1 200 Connection Established");
    EXPECT_TRUE(sendAll(fd, QByteArray("ping")));
    EXPECT_EQ(receiveExactly(fd, 4), QByteArray("ping"));
    ::close(fd);
}

// Accepted forms include a lowercase method, a missing version, extra blanks, a sign or leading
// zeros in the port, a bracketed IPv6 literal and a subdomain matching the wildcard.
INSTANTIATE_TEST_SUITE_P(Table, DomainFilterProxyAccepts,
    ::testing::Values(AcceptedTarget{ "LowerCaseMethod", "connect 127.0.0.1:%1 HTTP/1.1", false },
        AcceptedTarget{ "NoVersion", "CONNECT 127.0.0.1:%1", false },
        AcceptedTarget{ "ExtraBlanks", "CONNECT   127.0.0.1:%1   HTTP/1.1", false },
        AcceptedTarget{ "PlusSign", "CONNECT 127.0.0.1:+%1 HTTP/1.1", false },
        AcceptedTarget{ "LeadingZeros", "CONNECT 127.0.0.1:000%1 HTTP/1.1", false },
        AcceptedTarget{ "BracketedAddress", "CONNECT [::1]:%1 HTTP/1.1", true },
        AcceptedTarget{ "WildcardSubdomain", "CONNECT api.allowed.test:%1 HTTP/1.1", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomainFilterProxyTest, ConnectsToTheHostAsWrittenAfterMatchingItNormalised)
{
    LoopbackServer server(LoopbackServer::echo);
    int fd = -1;
    // Mixed case and a trailing dot still match *.allowed.test, yet the resolver receives the
    // original spelling.
    const QByteArray request = "CONNECT Api.Allowed.TEST.:" + QByteArray::number(server.port()) + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(requestTunnel(port, request, fd), "HTTP/1.1 200 Connection Established");
    ::close(fd);
    EXPECT_EQ(resolvedHosts(), QStringList{ "Api.Allowed.TEST." });
    const std::lock_guard lock(mutex);
    EXPECT_EQ(lookupThread, "tesmerin-lookup") << "name lookups block, so they stay off the proxy's thread";
}

struct DeniedTarget {
    const char* name;
    QByteArray target;
    QByteArray host;
    quint16 port;
};

class DomainFilterProxyDenies : public DomainFilterProxyTest, public ::testing::WithParamInterface<DeniedTarget> { };

TEST_P(DomainFilterProxyDenies, Answers403AndTellsTheDenyHandler)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The body names the host exactly as written. The event must carry that host, the port and a
    // UTC time taken during the exchange, with one millisecond of slack for clock rounding.
    EXPECT_EQ(exchange("CONNECT " + GetParam().target + " HTTP/1.1\r\n\r\n"), forbidden(GetParam().host));
    const QList<ProxyDenyEvent> events = denyEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].host, QString::fromUtf8(GetParam().host));
    EXPECT_EQ(events[0].port, GetParam().port);
    EXPECT_GE(events[0].date, before.addMSecs(-1));
    EXPECT_LE(events[0].date, QDateTime::currentDateTimeUtc());
    // The deny handler runs on the thread named by queueLabel, cut to the kernel's 15 characters.
    EXPECT_EQ(denyThread, DomainFilterProxy::queueLabel.left(15));
    EXPECT_TRUE(resolvedHosts().isEmpty()) << "a refused host must never be looked up";
}

INSTANTIATE_TEST_SUITE_P(Table, DomainFilterProxyDenies,
    ::testing::Values(DeniedTarget{ "OtherDomain", "example.org:443", "example.org", 443 },
        DeniedTarget{ "WildcardBaseItself", "allowed.test:443", "allowed.test", 443 },
        DeniedTarget{ "HostAsWritten", "Evil.Example.:8443", "Evil.Example.", 8443 },
        DeniedTarget{ "EmptyHost", ":443", "", 443 },
        DeniedTarget{ "OtherLoopbackAddress", "127.0.0.2:80", "127.0.0.2", 80 },
        // Characters that no host can hold are refused although the filter would match the name.
        DeniedTarget{ "AtSign", "user@x.allowed.test:443", "user@x.allowed.test", 443 },
        DeniedTarget{ "Slash", "evil/x.allowed.test:443", "evil/x.allowed.test", 443 },
        DeniedTarget{ "TrailingTab", "x.allowed.test\t:443", "x.allowed.test\t", 443 },
        DeniedTarget{ "ControlCharacter", "x\x01.allowed.test:443", "x\x01.allowed.test", 443 },
        DeniedTarget{
            "NulCharacter", QByteArray("x\0.allowed.test:443", 19), QByteArray("x\0.allowed.test", 15), 443 }),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedHead {
    const char* name;
    QByteArray head;
};

class DomainFilterProxyRefuses : public DomainFilterProxyTest, public ::testing::WithParamInterface<MalformedHead> { };

TEST_P(DomainFilterProxyRefuses, Answers405)
{
    EXPECT_EQ(exchange(GetParam().head), methodNotAllowed);
    EXPECT_TRUE(denyEvents().isEmpty());
    EXPECT_TRUE(resolvedHosts().isEmpty());
}

// Cases cover a method other than CONNECT, a missing or malformed port, a port above 65535, a byte
// that is not UTF-8 and heads that never end. Without a terminator the client's shutdown ends the
// stream. The oversized head is 20000 bytes long and has no end.
INSTANTIATE_TEST_SUITE_P(Table, DomainFilterProxyRefuses,
    ::testing::Values(
        MalformedHead{ "PlainGet", "GET http://x.allowed.test/ HTTP/1.1\r\nHost: x.allowed.test\r\n\r\n" },
        MalformedHead{ "MethodOnly", "CONNECT\r\n\r\n" }, MalformedHead{ "EmptyHead", "\r\n\r\n" },
        MalformedHead{ "NoColon", "CONNECT x.allowed.test HTTP/1.1\r\n\r\n" },
        MalformedHead{ "DigitsAfterBracket", "CONNECT [::1]8443 HTTP/1.1\r\n\r\n" },
        MalformedHead{ "PortTooLarge", "CONNECT x.allowed.test:65536 HTTP/1.1\r\n\r\n" },
        MalformedHead{ "EmptyPort", "CONNECT x.allowed.test: HTTP/1.1\r\n\r\n" },
        MalformedHead{ "SignOnly", "CONNECT x.allowed.test:+ HTTP/1.1\r\n\r\n" },
        MalformedHead{ "NegativePort", "CONNECT x.allowed.test:-1 HTTP/1.1\r\n\r\n" },
        MalformedHead{ "PortWithLetters", "CONNECT x.allowed.test:44a HTTP/1.1\r\n\r\n" },
        MalformedHead{ "NotUtf8", "CONNECT x.allowed.test:443 HTTP/1.1\r\nX: \xff\xfe\r\n\r\n" },
        MalformedHead{ "HeadWithoutTerminator", "CONNECT x.allowed.test:443 HTTP/1.1\r\n" },
        MalformedHead{ "OversizedHead", "CONNECT x.allowed.test:443 HTTP/1.1\r\nX: " + QByteArray(20000, 'a') }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomainFilterProxyTest, AnswersAHeadThatNeverEnds)
{
    // The fixture's proxy is replaced by one with a 300 ms head timeout.
    proxy->stop();
    DomainFilterProxy::Options options;
    options.headTimeout = 300ms;
    start(options);
    const int fd = connectLoopback(port);
    // The head never completes and the client keeps its side open, so only the timeout can bring
    // the 405.
    ASSERT_TRUE(sendAll(fd, QByteArray("CONNECT x.allowed.test:443 HTTP/1.1\r\nHost: x")));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(receiveAll(fd), methodNotAllowed);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    ::close(fd);
}

TEST_F(DomainFilterProxyTest, AnswersAClosedPortWith502)
{
    quint16 closedPort;
    {
        // The server is destroyed at once, leaving a port on which nothing listens.
        LoopbackServer gone(nullptr);
        closedPort = gone.port();
    }
    EXPECT_EQ(exchange("CONNECT 127.0.0.1:" + QByteArray::number(closedPort) + " HTTP/1.1\r\n\r\n"), unreachable);
}

TEST_F(DomainFilterProxyTest, AnswersAHostWithoutAddressesWith502)
{
    proxy->stop();
    // start() would replace the resolver, so the proxy is built directly with one that returns no
    // addresses.
    proxy = std::make_unique<DomainFilterProxy>(DomainFilter({ "*.allowed.test" }),
        DomainFilterProxy::Options{ 15s, 30s, 10s, [](const QString&) { return QStringList(); } });
    port = proxy->start();
    EXPECT_EQ(exchange("CONNECT x.allowed.test:443 HTTP/1.1\r\n\r\n"), unreachable);
}

TEST_F(DomainFilterProxyTest, AnswersADestinationThatNeverAcceptsWith502Timeout)
{
    proxy->stop();
    DomainFilterProxy::Options options;
    options.connectTimeout = 300ms;
    start(options);
    // A listener whose queue is full drops further connection attempts, so the proxy's attempt just waits.
    LoopbackServer stuck(nullptr, false, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking connects return at once. The sockets stay open until the end so that the
        // queue stays full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(stuck.port());
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(
        exchange("CONNECT 127.0.0.1:" + QByteArray::number(stuck.port()) + " HTTP/1.1\r\n\r\n"), unreachableInTime);
    const auto took = std::chrono::steady_clock::now() - begin;
    // At least 250 ms shows that the 300 ms connect timeout ran, with slack for timer rounding.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 5s);
    for (const int fd : fillers) {
        ::close(fd);
    }
}

TEST_F(DomainFilterProxyTest, PassesAHalfCloseOnSoTheReplyStillArrives)
{
    // The count server answers with the number of bytes it read as 8 bytes in host order, once the
    // end of the client's stream arrives.
    LoopbackServer server(LoopbackServer::count);
    int fd = -1;
    ASSERT_EQ(requestTunnel(port, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd),
        "HTTP/1.1 200 Connection Established");
    const QByteArray request(100000, 'r');
    ASSERT_TRUE(sendAll(fd, request));
    ::shutdown(fd, SHUT_WR);
    const QByteArray reply = receiveAll(fd);
    ASSERT_EQ(reply.size(), 8);
    quint64 counted = 0;
    std::memcpy(&counted, reply.constData(), sizeof counted);
    EXPECT_EQ(counted, quint64(request.size()));
    ::close(fd);
}

TEST_F(DomainFilterProxyTest, KeepsTheClientDirectionOpenAfterTheDestinationHalfCloses)
{
    QByteArray heard;
    std::atomic<bool> done{ false };
    // The destination says bye, ends its own direction and then reads until the client finishes.
    LoopbackServer server([&](int fd) {
        sendAll(fd, QByteArray("bye"));
        ::shutdown(fd, SHUT_WR);
        heard = receiveAll(fd);
        done = true;
    });
    int fd = -1;
    ASSERT_EQ(requestTunnel(port, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd),
        "HTTP/1.1 200 Connection Established");
    EXPECT_EQ(receiveAll(fd), QByteArray("bye")) << "the destination's end reaches the client";
    ASSERT_TRUE(sendAll(fd, QByteArray("still talking")));
    ::shutdown(fd, SHUT_WR);
    char byte;
    // A recv of 0 means the proxy closed the client's socket once both directions had ended.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(heard, QByteArray("still talking"));
}

TEST_F(DomainFilterProxyTest, HoldsBackAFastSenderWhileTheDestinationDoesNotRead)
{
    // 64 MiB is an upper bound the proxy must never reach while the destination reads nothing.
    constexpr qsizetype limit = qsizetype(64) << 20;
    std::atomic<bool> drain{ false };
    std::atomic<bool> done{ false };
    QByteArray received;
    LoopbackServer server([&](int fd) {
        while (!drain.load()) {
            std::this_thread::sleep_for(5ms);
        }
        received = receiveAll(fd, 2 * limit);
        done = true;
    });
    int fd = -1;
    ASSERT_EQ(requestTunnel(port, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd),
        "HTTP/1.1 200 Connection Established");
    // Write without blocking until nothing more is taken for a while: with back-pressure that happens once the
    // kernel buffers along the way are full, long before the limit below.
    QByteArray sent;
    QByteArray chunk(65536, Qt::Uninitialized);
    auto idleSince = std::chrono::steady_clock::now();
    while (sent.size() < limit && std::chrono::steady_clock::now() - idleSince < 300ms) {
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            // The pattern depends on the position in the stream, so lost or reordered bytes show
            // in the final comparison.
            chunk[i] = char((sent.size() + i) * 7 / 5);
        }
        // MSG_NOSIGNAL turns a closed connection into an error return instead of SIGPIPE.
        const ssize_t count = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            sent.append(chunk.constData(), count);
            idleSince = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_LT(sent.size(), limit) << "the proxy kept reading although the destination took nothing";
    drain = true;
    ::shutdown(fd, SHUT_WR);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // Once the destination drains, every byte held back must arrive intact. The receive cap of
    // twice the limit keeps the read bounded.
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size() << " bytes";
}

TEST_F(DomainFilterProxyTest, CarriesManyConcurrentTunnels)
{
    // Ten threads open twenty tunnels each, so 200 tunnels are open at the same time.
    LoopbackServer server(LoopbackServer::echo, false, 512);
    constexpr int threads = 10;
    constexpr int perThread = 20;
    std::atomic<int> good{ 0 };
    std::atomic<int> open{ 0 };
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            std::vector<std::pair<int, QByteArray>> tunnels;
            for (int i = 0; i < perThread; ++i) {
                int fd = -1;
                // A failed tunnel is closed and skipped, so good ends below the expected total.
                if (requestTunnel(port, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd)
                    != "HTTP/1.1 200 Connection Established") {
                    ::close(fd);
                    continue;
                }
                // Each tunnel carries its own number repeated 5000 times. For example, thread 3
                // and tunnel 7 send "3007" 5000 times, 20000 bytes.
                tunnels.emplace_back(fd, QByteArray::number(t * 1000 + i).repeated(5000));
            }
            // Counted even when some tunnels failed, so the barrier below still releases every
            // thread.
            ++open;
            // All tunnels are open at the same time before any of them carries data.
            waitUntil([&] { return open.load() == threads; });
            for (const auto& [fd, message] : tunnels) {
                sendAll(fd, message);
            }
            for (const auto& [fd, message] : tunnels) {
                if (receiveExactly(fd, message.size()) == message) {
                    ++good;
                }
                ::close(fd);
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(good.load(), threads * perThread);
}

TEST_F(DomainFilterProxyTest, StopClosesEveryTunnelAndThePortAndEndsTheThread)
{
    // While running, the proxy owns a thread named by queueLabel.
    EXPECT_TRUE(threadNames().contains(DomainFilterProxy::queueLabel.left(15)));
    LoopbackServer server(LoopbackServer::echo);
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        int fd = -1;
        ASSERT_EQ(requestTunnel(port, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd),
            "HTTP/1.1 200 Connection Established");
        fds.push_back(fd);
    }
    proxy->stop();
    for (const int fd : fds) {
        pollfd entry{ fd, POLLIN, 0 };
        // Waits up to two seconds for each tunnel to become readable. The recv then returns end of
        // stream or an error, which means stop() closed it.
        ASSERT_EQ(::poll(&entry, 1, 2000), 1);
        char byte;
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }
    // After stop() the listening port refuses connections.
    EXPECT_EQ(connectLoopback(port), -1);
    // A joined thread can stay listed for a moment while the kernel finishes it.
    EXPECT_TRUE(waitUntil([] { return !threadNames().contains(DomainFilterProxy::queueLabel.left(15)); }));
    // A second stop() on a stopped proxy must not fail.
    proxy->stop();
}

TEST_F(DomainFilterProxyTest, StartsAgainAfterStopAndRefusesASecondStartWhileRunning)
{
    EXPECT_NE(port, 0);
    EXPECT_EQ(proxy->port(), port);
    // Starting a running proxy throws std::logic_error.
    EXPECT_THROW(proxy->start(), std::logic_error);
    proxy->stop();
    // A restart may listen on another port, so the new one is used below.
    const quint16 again = proxy->start();
    EXPECT_NE(again, 0);
    LoopbackServer server(LoopbackServer::echo);
    int fd = -1;
    EXPECT_EQ(requestTunnel(again, "CONNECT 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n", fd),
        "HTTP/1.1 200 Connection Established");
    ::close(fd);
}

TEST_F(DomainFilterProxyTest, StopFromTheDenyHandlerDoesNotWaitForItself)
{
    // The handler runs on the proxy's own thread, so this stop() must not wait for that thread to
    // end.
    proxy->onDeny = [this](const ProxyDenyEvent&) { proxy->stop(); };
    proxy->stop();
    port = proxy->start();
    EXPECT_EQ(exchange("CONNECT example.org:443\r\n\r\n"), forbidden("example.org"));
    // Polls until the port refuses, which shows the stop inside the handler took effect.
    EXPECT_TRUE(waitUntil([&] {
        const int fd = connectLoopback(port);
        ::close(fd);
        return fd < 0;
    }));
    // Destroying the proxy after it stopped itself must still work.
    proxy.reset();
}

TEST(DomainFilterProxyStartError, ComparesKindAndMessage)
{
    using StartError = DomainFilterProxy::StartError;
    EXPECT_EQ(StartError::listenerFailed("a"), StartError::listenerFailed("a"));
    EXPECT_FALSE(StartError::listenerFailed("a") == StartError::listenerFailed("b"));
    // An empty message does not make listenerFailed equal to listenerNotReady, since the kind also
    // counts.
    EXPECT_FALSE(StartError::listenerFailed("") == StartError::listenerNotReady());
    EXPECT_EQ(StartError::listenerNotReady().kind(), StartError::Kind::listenerNotReady);
    EXPECT_EQ(StartError::listenerFailed("Address in use").message(), QString("Address in use"));
}

} // namespace
