/*
 * Runs a local HTTP CONNECT proxy that opens tunnels only to hosts on a DomainFilter allow-list.
 * start() binds a loopback listener on a port the system chooses and hands it to a Loop running on
 * its own thread. The Loop watches the listener, a wake descriptor, the resolver pool's descriptor
 * and every session socket through one epoll instance, and tells them apart by the 64-bit tag in
 * each event. A Session moves from head through resolving and connecting to relaying, or to
 * replying and lingering; deadlines in an ordered set end sessions that stay too long in a phase.
 */
#include "core/proxy/DomainFilterProxy.h"

#include <QStringDecoder>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tesmerin {

namespace {

using Clock = std::chrono::steady_clock;

// Request heads are read in chunks of this size; reading stops once the head holds more than headLimit bytes.
constexpr size_t headChunk = 16384;
// Checked after each chunk is appended, so the head can grow to at most headLimit plus one chunk
// (32768 bytes) before finishHead runs.
constexpr qsizetype headLimit = 16384;
// Relayed data moves in chunks of at most this size; a chunk the receiver cannot take yet is kept and nothing more
// is read from its sender until it is delivered, so every tunnel holds at most one chunk per direction.
constexpr size_t relayChunk = 65536;
// Chunks one direction may move before the other connections get their turn.
constexpr int chunksPerTurn = 16;
// After an error reply the client's further bytes are read and dropped for a while, so that closing does not
// reset the connection before the client has read the reply.
constexpr auto lingerTime = std::chrono::seconds(2);
// 1 MiB; a lingering client that sends more than this is closed at once instead of being read
// until the linger deadline.
constexpr size_t lingerLimit = size_t(1) << 20;
// The listener is level-triggered, so connections left after this many accepts wake epoll_wait
// again at once while open sessions still get their turn.
constexpr int acceptsPerTurn = 64;
// Out of descriptors: stop accepting for a moment instead of spinning on the listener.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// At most this many lookup threads exist; further jobs wait in the queue.
constexpr int resolverThreads = 4;

// The reserved tags sit at the top of the 64-bit range, while session tags are id*2 or id*2+1 with
// ids counting up from 1, so the two never meet.
constexpr quint64 listenerTag = ~quint64(0);
constexpr quint64 wakeTag = ~quint64(0) - 1;
constexpr quint64 resolvedTag = ~quint64(0) - 2;

// The blank line that ends an HTTP head.
const QByteArray headEnd = QByteArrayLiteral("\r\n\r\n");
// Queued as the first bytes of the down direction once the destination connection is up.
const QByteArray establishedReply = QByteArrayLiteral("HTTP/1.1 200 Connection Established\r\n\r\n");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray errorReply(const char* status, const QString& body)
{
    const QByteArray bytes = body.toUtf8();
    // Content-Length counts UTF-8 bytes, not characters; "Connection: close" matches the proxy
    // closing the connection after the reply.
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/plain\r\n"
        + "Content-Length: " + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n" + bytes;
}

QByteArray methodNotAllowed()
{
    // Also the answer for a head that is malformed, incomplete, too long or too late, not only for
    // another method.
    return errorReply("405 Method Not Allowed", QStringLiteral("Tesmerin-Proxy: nur HTTP CONNECT wird unterstuetzt\n"));
}

QByteArray forbidden(const QString& host)
{
    return errorReply("403 Forbidden", QStringLiteral("Tesmerin: Host nicht in der Allowlist: ") + host + u'\n');
}

QByteArray unreachable()
{
    return errorReply("502 Bad Gateway", QStringLiteral("Tesmerin: Ziel nicht erreichbar\n"));
}

QByteArray unreachableInTime()
{
    return errorReply("502 Bad Gateway", QStringLiteral("Tesmerin: Ziel nicht erreichbar (Timeout)\n"));
}

struct Target {
    QString host;
    quint16 port = 0;
};

// A decimal number from 0 to 65535 with an optional leading "+".
std::optional<quint16> parsePort(QStringView text)
{
    // Only one leading "+" is dropped, so "++80" fails.
    if (text.startsWith(u'+')) {
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    uint value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // Checked after every digit, so the value never exceeds 65535*10+9; for "65536", the last
        // digit gives 65536 and the port is refused.
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return quint16(value);
}

// The target of "CONNECT host:port" or "CONNECT [address]:port"; header lines and the version are ignored.
std::optional<Target> parseHead(const QByteArray& head)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Invalid UTF-8 anywhere in the head rejects the whole request.
    const QString text = decoder(head);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // SkipEmptyParts also skips blank lines before the request line and the empty parts after the
    // final CRLF pairs.
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QStringList tokens = lines.first().split(u' ', Qt::SkipEmptyParts);
    // The method is compared case-insensitively, so "connect" is accepted; a request line with
    // fewer than two tokens is refused.
    if (tokens.size() < 2 || tokens[0].toUpper() != QStringLiteral("CONNECT")) {
        return std::nullopt;
    }
    const QString& target = tokens[1];
    Target result;
    QStringView portText;
    const qsizetype close = target.indexOf(u']');
    if (target.startsWith(u'[') && close >= 0) {
        // The brackets are stripped, so "[::1]:443" gives host "::1" with port text "443".
        result.host = target.mid(1, close - 1);
        const QStringView rest = QStringView(target).mid(close + 1);
        // Anything after "]" other than ":port" is refused, and so is a missing port.
        if (!rest.startsWith(u':')) {
            return std::nullopt;
        }
        portText = rest.mid(1);
    } else {
        // Splits at the last colon, so an unbracketed "a:b:443" gives host "a:b";
        // hasOnlyHostCharacters later accepts the colon.
        const qsizetype colon = target.lastIndexOf(u':');
        if (colon < 0) {
            return std::nullopt;
        }
        result.host = target.left(colon);
        portText = QStringView(target).mid(colon + 1);
    }
    // Empty port text fails in parsePort, so "host:" is refused.
    const std::optional<quint16> port = parsePort(portText);
    if (!port) {
        return std::nullopt;
    }
    result.port = *port;
    return result;
}

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The socket addresses of an address literal; empty for a name that needs resolving.
std::vector<Address> literalAddresses(const QString& literal, quint16 port)
{
    // AI_NUMERICHOST makes getaddrinfo fail for a name instead of looking it up, which is how a
    // name is told apart from a literal here.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::vector<Address> result;
    if (::getaddrinfo(literal.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list) != 0) {
        return result;
    }
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        // Entries longer than sockaddr_storage are skipped rather than copied.
        if (entry->ai_addrlen <= sizeof(sockaddr_storage)) {
            Address address;
            std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
            address.length = entry->ai_addrlen;
            result.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    return result;
}

QStringList systemResolve(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    QStringList result;
    // No service is given; the target port is applied later, when resolved() converts each text
    // address with literalAddresses.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0) {
        return result;
    }
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        // Each address is turned back into numeric text, because the pool's results carry plain
        // strings.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
            result.append(QString::fromLatin1(text));
        }
    }
    ::freeaddrinfo(list);
    // An address listed more than once collapses to one entry.
    result.removeDuplicates();
    return result;
}

void setNoDelay(int fd)
{
    // Disables Nagle's algorithm, so small writes such as the 200 reply go out without delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Runs name lookups, which block, on a few worker threads and hands the results back through an event descriptor.
// Workers keep the shared state alive, so a lookup still running when the proxy stops finishes harmlessly.
class ResolverPool {
public:
    struct Result {
        quint64 session = 0;
        QStringList addresses;
    };

    explicit ResolverPool(DomainFilterProxy::Resolver resolve)
        : m_shared(std::make_shared<Shared>())
    {
        // An empty resolver function falls back to systemResolve.
        m_shared->resolve = resolve ? std::move(resolve) : DomainFilterProxy::Resolver(systemResolve);
        // The eventfd's counter rises by one per posted result; if creating it fails, the
        // descriptor stays -1 and prepare() reports the failure.
        m_shared->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    // Workers are not joined. Setting closed and clearing the jobs makes waiting workers exit, and
    // a busy worker drops its result; the shared_ptr each worker holds keeps the mutex and eventfd
    // alive until the last one leaves.
    ~ResolverPool()
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        m_shared->jobs.clear();
        m_shared->ready.notify_all();
    }

    ResolverPool(const ResolverPool&) = delete;
    ResolverPool& operator=(const ResolverPool&) = delete;

    int descriptor() const { return m_shared->wake; }

    // False when no worker could be started; the caller then treats the host as unresolvable.
    bool submit(quint64 session, const QString& host)
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back({ session, host });
        // A thread is started only when no worker is idle and fewer than resolverThreads exist;
        // otherwise a running worker takes the job from the queue.
        if (m_shared->idle == 0 && m_shared->workers < resolverThreads) {
            try {
                std::thread(work, m_shared).detach();
                ++m_shared->workers;
            } catch (const std::system_error&) {
                // With at least one worker alive, the job stays queued and is picked up later;
                // only when there are none is it withdrawn and false returned.
                if (m_shared->workers == 0) {
                    m_shared->jobs.pop_back();
                    return false;
                }
            }
        }
        m_shared->ready.notify_one();
        return true;
    }

    std::vector<Result> take()
    {
        // Reading resets the counter to zero, so one readiness event collects every result queued
        // so far; a result posted between this read and the swap below leaves a later wake that
        // finds an empty list.
        eventfd_t count = 0;
        ::eventfd_read(m_shared->wake, &count);
        const std::lock_guard lock(m_shared->mutex);
        return std::exchange(m_shared->results, {});
    }

private:
    struct Job {
        quint64 session = 0;
        QString host;
    };

    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> jobs;
        std::vector<Result> results;
        // idle counts workers waiting on ready, and workers counts live threads; both are changed
        // only under the mutex.
        int idle = 0;
        int workers = 0;
        bool closed = false;
        // Closed in ~Shared, so it stays valid until the pool and every worker have let go of the
        // state.
        int wake = -1;
        DomainFilterProxy::Resolver resolve;

        ~Shared()
        {
            if (wake >= 0) {
                ::close(wake);
            }
        }
    };

    static void work(std::shared_ptr<Shared> shared)
    {
        // Threads inherit their creator's name; lookups are not the proxy's own thread.
        ::pthread_setname_np(::pthread_self(), "tesmerin-lookup");
        // The lock is held for everything except the lookup itself.
        std::unique_lock lock(shared->mutex);
        for (;;) {
            // Raised before waiting, so submit sees this worker as available and does not start
            // another thread.
            ++shared->idle;
            shared->ready.wait(lock, [&] { return shared->closed || !shared->jobs.empty(); });
            --shared->idle;
            if (shared->closed) {
                --shared->workers;
                return;
            }
            Job job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            // The lookup runs unlocked, so submit and other workers are not blocked by a slow
            // name.
            lock.unlock();
            QStringList addresses;
            try {
                addresses = shared->resolve(job.host);
            } catch (...) {
                // A failing lookup is an unreachable host, not the end of the proxy.
            }
            lock.lock();
            // Once the pool is closed no result is posted, and the descriptor is not signalled.
            if (!shared->closed) {
                shared->results.push_back({ job.session, std::move(addresses) });
                ::eventfd_write(shared->wake, 1);
            }
        }
    }

    std::shared_ptr<Shared> m_shared;
};

// head reads the request, resolving waits for the pool, connecting tries addresses, relaying moves
// data, replying sends an error text, and lingering drains the client after it.
enum class Phase { head, resolving, connecting, relaying, replying, lingering };

// One direction of a tunnel: bytes read from one side that the other side has not taken yet.
struct Direction {
    // Holds at most one chunk; offset counts the bytes of it already sent.
    std::vector<char> pending;
    size_t offset = 0;
    bool eof = false; // the sender ended its stream
    bool shut = false; // the end was passed on to the receiver

    bool hasPending() const { return offset < pending.size(); }
};

struct Session {
    // The key in m_sessions and the basis of the session's two epoll tags.
    quint64 id = 0;
    int client = -1;
    int dest = -1;
    Phase phase = Phase::head;
    QByteArray head;
    Target target;
    std::vector<Address> addresses;
    // Index of the next address to try, so a failed attempt resumes with the one after it.
    size_t nextAddress = 0;
    // Mirrors the session's entry in m_timers; the exact time point is needed to erase that entry.
    std::optional<Clock::time_point> deadline;
    Direction up; // client to destination
    Direction down; // destination to client
    // The error text being sent in replying, with replySent counting the bytes already sent.
    QByteArray reply;
    qsizetype replySent = 0;
    // Bytes read and dropped while lingering, compared with lingerLimit.
    size_t discarded = 0;
};

quint64 tagOf(const Session& session, bool dest)
{
    // The client socket gets an even tag and the destination an odd one, so session 5 uses 10 and
    // 11; dispatch recovers the id as tag/2 and the side from the low bit.
    return session.id * 2 + (dest ? 1 : 0);
}

} // namespace

class DomainFilterProxy::Loop {
public:
    // m_resolver is built from m_options.resolve, which works because m_options is declared, and
    // so initialised, before m_resolver.
    Loop(DomainFilter filter, Options options, DenyHandler onDeny, int listener)
        : m_filter(std::move(filter))
        , m_options(std::move(options))
        , m_onDeny(std::move(onDeny))
        , m_listener(listener)
        , m_resolver(m_options.resolve)
    {
    }

    // closeAll closes the sessions and the listener; the epoll and wake descriptors follow. A
    // second closeAll after run() finds nothing left to close.
    ~Loop()
    {
        closeAll();
        for (const int fd : { m_epoll, m_wake }) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Creates the event machinery on the caller's thread; false with the system's message when it cannot.
    bool prepare(QString* error)
    {
        // Runs on the caller's thread, so start() can report failures as exceptions before any
        // thread exists.
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // A resolver eventfd that failed to open counts as a failure here too.
        if (m_epoll < 0 || m_wake < 0 || m_resolver.descriptor() < 0) {
            *error = systemMessage(errno);
            return false;
        }
        // The listener and both eventfds are level-triggered, unlike the edge-triggered session
        // sockets.
        if (!watch(m_listener, EPOLLIN, listenerTag) || !watch(m_wake, EPOLLIN, wakeTag)
            || !watch(m_resolver.descriptor(), EPOLLIN, resolvedTag)) {
            *error = systemMessage(errno);
            return false;
        }
        return true;
    }

    void requestStop()
    {
        // The flag is set before the wake write, so the epoll_wait that returns sees it.
        m_stop.store(true);
        ::eventfd_write(m_wake, 1);
    }

    bool stopRequested() const { return m_stop.load(); }

    void run(std::promise<void>& ready)
    {
        ::pthread_setname_np(::pthread_self(), queueLabel.toUtf8().left(15).constData());
        // Lets start() know the thread is running; start() waits at most startTimeout for this.
        ready.set_value();
        std::array<epoll_event, 256> events;
        while (!m_stop.load()) {
            // nextTimeout gives 0 while sessions wait for another turn, otherwise the time until
            // the earliest deadline.
            const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), nextTimeout());
            // Any failure other than an interruption ends the loop, which then closes everything.
            if (count < 0 && errno != EINTR) {
                break;
            }
            // Stop is checked between events, so the rest of a batch is dropped once it is
            // requested.
            for (int i = 0; i < count && !m_stop.load(); ++i) {
                dispatch(events[size_t(i)]);
            }
            if (!m_stop.load()) {
                // Sessions that used up their chunks get another turn only after the whole batch,
                // so one busy tunnel cannot starve the others.
                pumpAgain();
                fireTimers();
            }
        }
        closeAll();
    }

private:
    bool watch(int fd, uint32_t events, quint64 tag)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    int nextTimeout() const
    {
        // Sessions still waiting for a turn make epoll_wait only poll.
        if (!m_again.empty()) {
            return 0;
        }
        std::optional<Clock::time_point> next;
        if (!m_timers.empty()) {
            next = m_timers.begin()->first;
        }
        if (m_acceptResume && (!next || *m_acceptResume < *next)) {
            next = m_acceptResume;
        }
        if (!next) {
            return -1;
        }
        // Rounded up, so the wait never ends just before the deadline and spins with zero
        // timeouts.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        // -1 above waits without limit when there is no deadline; here the wait is kept between 0
        // and 60 s, and a longer deadline is reached after further rounds.
        return int(std::clamp<long long>(wait, 0, 60000));
    }

    void dispatch(const epoll_event& event)
    {
        const quint64 tag = event.data.u64;
        if (tag == listenerTag) {
            acceptClients();
        } else if (tag == wakeTag) {
            eventfd_t count = 0;
            ::eventfd_read(m_wake, &count);
        } else if (tag == resolvedTag) {
            for (ResolverPool::Result& result : m_resolver.take()) {
                resolved(result);
            }
        } else if (Session* session = find(tag / 2)) {
            sessionEvent(*session, (tag & 1) != 0, event.events);
        }
    }

    Session* find(quint64 id)
    {
        const auto it = m_sessions.find(id);
        return it == m_sessions.end() ? nullptr : it->second.get();
    }

    void acceptClients()
    {
        for (int i = 0; i < acceptsPerTurn; ++i) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // An interrupted or aborted accept moves on to the next one; EAGAIN and other
                // errors end this round.
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                // With descriptors or memory exhausted, the level-triggered listener would report
                // readiness again at once, so accepting is paused.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    pauseAccepting();
                }
                return;
            }
            setNoDelay(fd);
            auto session = std::make_unique<Session>();
            session->id = m_nextId++;
            session->client = fd;
            // Edge-triggered: each handler must read or write until EAGAIN or no further event
            // comes, which is why readHead, pump and continueReply loop until then.
            if (!watch(fd, EPOLLIN | EPOLLOUT | EPOLLET, tagOf(*session, false))) {
                ::close(fd);
                continue;
            }
            // A client that does not finish its head within headTimeout gets the 405 reply.
            setDeadline(*session, Clock::now() + m_options.headTimeout);
            m_sessions.emplace(session->id, std::move(session));
        }
    }

    void pauseAccepting()
    {
        epoll_event event{};
        // With no event bits set, the listener stays registered but reports no readiness until
        // fireTimers restores EPOLLIN.
        event.data.u64 = listenerTag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listener, &event);
        m_acceptResume = Clock::now() + acceptPause;
    }

    void sessionEvent(Session& session, bool fromDest, uint32_t events)
    {
        switch (session.phase) {
        case Phase::head:
            // No destination socket exists yet, so only client events matter.
            if (!fromDest) {
                readHead(session);
            }
            break;
        case Phase::resolving:
            // Client bytes arriving now stay in the socket buffer; once the tunnel is up, relay()
            // reads until EAGAIN, so the missed edge loses nothing.
            break;
        case Phase::connecting:
            if (fromDest) {
                finishConnect(session, events);
            }
            break;
        case Phase::relaying:
            // An error on either socket ends the tunnel; hang-ups go through relay so that pending
            // data and half-closes are handled by pump.
            if (events & EPOLLERR) {
                closeSession(session);
            } else {
                relay(session);
            }
            break;
        case Phase::replying:
        case Phase::lingering:
            if (!fromDest) {
                continueReply(session);
            }
            break;
        }
    }

    void readHead(Session& session)
    {
        for (;;) {
            // A 16 KiB stack buffer per call.
            char chunk[headChunk];
            const ssize_t count = ::recv(session.client, chunk, sizeof chunk, 0);
            if (count > 0) {
                session.head.append(chunk, count);
                // The search covers the whole accumulated head, so an end marker split across two
                // reads is still found.
                if (session.head.contains(headEnd) || session.head.size() > headLimit) {
                    finishHead(session);
                    return;
                }
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                // The client ended or broke its stream before the head was complete.
                reply(session, methodNotAllowed());
                return;
            }
        }
    }

    void finishHead(Session& session)
    {
        // A head that grew past headLimit without a blank line ends up here.
        const qsizetype end = session.head.indexOf(headEnd);
        if (end < 0) {
            reply(session, methodNotAllowed());
            return;
        }
        // Only the bytes up to and including the blank line are parsed.
        const std::optional<Target> target = parseHead(session.head.left(end + headEnd.size()));
        if (!target) {
            reply(session, methodNotAllowed());
            return;
        }
        session.target = *target;
        // Bytes sent right after the head (a TLS hello, say) go to the destination before anything else.
        const QByteArray early = session.head.mid(end + headEnd.size());
        // up.pending is drained before pump reads anything, so these early bytes reach the
        // destination first.
        session.up.pending.assign(early.begin(), early.end());
        session.head = QByteArray();
        const QString& host = session.target.host;
        // The character check comes first, so text such as "a b" never reaches the filter or name
        // resolution; both refusals look the same to the client.
        if (!DomainFilter::hasOnlyHostCharacters(host) || !m_filter.allows(host)) {
            deny(session);
            return;
        }
        openTunnel(session);
    }

    void deny(Session& session)
    {
        if (m_onDeny) {
            try {
                // Runs on the loop's thread with the host exactly as the client wrote it, not
                // normalised.
                m_onDeny(ProxyDenyEvent{ session.target.host, session.target.port, QDateTime::currentDateTimeUtc() });
            } catch (...) {
                // The owner's handler must not take the proxy down.
            }
        }
        reply(session, forbidden(session.target.host));
    }

    void openTunnel(Session& session)
    {
        // One deadline covers resolving and connecting together, and it replaces the head
        // deadline.
        session.phase = Phase::resolving;
        setDeadline(session, Clock::now() + m_options.connectTimeout);
        // An address literal skips the resolver pool entirely.
        session.addresses = literalAddresses(session.target.host, session.target.port);
        if (!session.addresses.empty()) {
            connectNext(session);
        } else if (!m_resolver.submit(session.id, session.target.host)) {
            reply(session, unreachable());
        }
    }

    void resolved(const ResolverPool::Result& result)
    {
        Session* session = find(result.session);
        // A result for a session that has closed or moved on, for example into a timeout reply, is
        // ignored.
        if (!session || session->phase != Phase::resolving) {
            return;
        }
        // Each text address gets the target's port; text that does not parse adds nothing, and an
        // empty list makes connectNext reply 502.
        for (const QString& literal : result.addresses) {
            const std::vector<Address> addresses = literalAddresses(literal, session->target.port);
            session->addresses.insert(session->addresses.end(), addresses.begin(), addresses.end());
        }
        connectNext(*session);
    }

    // Tries the destination's addresses in order; the first one that accepts the connection attempt is kept.
    void connectNext(Session& session)
    {
        session.phase = Phase::connecting;
        while (session.nextAddress < session.addresses.size()) {
            // nextAddress advances before the attempt, so finishConnect's retry continues with the
            // following address.
            const Address& address = session.addresses[session.nextAddress++];
            const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                continue;
            }
            const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
            // For a non-blocking connect, 0 means connected and EINPROGRESS means pending; errno
            // is read only when the result is not 0.
            if ((result == 0 || errno == EINPROGRESS)
                && watch(fd, EPOLLIN | EPOLLOUT | EPOLLET, tagOf(session, true))) {
                setNoDelay(fd);
                session.dest = fd;
                // Otherwise the outcome arrives later as a destination event handled by
                // finishConnect.
                if (result == 0) {
                    established(session);
                }
                return;
            }
            ::close(fd);
        }
        // Reached when every address has failed or there were none.
        reply(session, unreachable());
    }

    void finishConnect(Session& session, uint32_t events)
    {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR gives the outcome of the pending connect.
        if (::getsockopt(session.dest, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error == 0 && (events & EPOLLOUT)) {
            established(session);
            return;
        }
        // No error and not yet writable: the attempt is still pending, so wait for the next event.
        if (error == 0 && !(events & (EPOLLERR | EPOLLHUP))) {
            return;
        }
        // The next address runs under the same deadline, so the whole list shares connectTimeout.
        closeDest(session);
        connectNext(session);
    }

    void established(Session& session)
    {
        session.phase = Phase::relaying;
        // Relaying has no deadline, so an idle tunnel stays open.
        clearDeadline(session);
        // Queued in the down direction, so the 200 reply goes before any destination byte and
        // obeys the same backpressure.
        session.down.pending.assign(establishedReply.begin(), establishedReply.end());
        relay(session);
    }

    void relay(Session& session)
    {
        bool more = false;
        // If the up direction fails, down is not pumped; both directions share `more`.
        if (!pump(session.up, session.client, session.dest, more)
            || !pump(session.down, session.dest, session.client, more)) {
            closeSession(session);
            return;
        }
        // Both half-closes have been passed on, so nothing more can flow.
        if (session.up.shut && session.down.shut) {
            closeSession(session);
            return;
        }
        if (more) {
            // Queued for pumpAgain, because an edge-triggered socket that may still hold data will
            // not report again.
            m_again.push_back(session.id);
        }
    }

    // Moves bytes from one side to the other until one of them would block. False when the tunnel must end: a
    // receive or send error. The end of one stream is passed on as a half-close, so the other direction
    // carries on until its own sender ends. Nothing more is read while earlier bytes wait for the receiver.
    bool pump(Direction& direction, int from, int to, bool& more)
    {
        // turn counts reads only; sends of pending bytes do not use up the turn.
        for (int turn = 0;;) {
            if (direction.hasPending()) {
                const size_t left = direction.pending.size() - direction.offset;
                const ssize_t sent = ::send(to, direction.pending.data() + direction.offset, left, MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    // EAGAIN keeps the bytes pending and waits for EPOLLOUT (true); any other send
                    // error ends the tunnel (false).
                    return wouldBlock();
                }
                direction.offset += size_t(sent);
                if (!direction.hasPending()) {
                    // Swapping with an empty vector releases the chunk's memory, not just its
                    // contents.
                    std::vector<char>().swap(direction.pending);
                    direction.offset = 0;
                }
                continue;
            }
            if (direction.eof) {
                if (!direction.shut) {
                    ::shutdown(to, SHUT_WR);
                    direction.shut = true;
                }
                return true;
            }
            // After 16 reads (up to 1 MiB), the direction yields and the session is queued for
            // another turn.
            if (turn++ == chunksPerTurn) {
                more = true;
                return true;
            }
            // One scratch buffer serves every session; this works because the loop is
            // single-threaded and any unsent rest is copied into pending before the next read.
            const ssize_t received = ::recv(from, m_scratch.data(), m_scratch.size(), 0);
            if (received == 0) {
                direction.eof = true;
                continue;
            }
            if (received < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return wouldBlock();
            }
            // Most chunks go straight through; only what the receiver cannot take now is kept.
            ssize_t sent = ::send(to, m_scratch.data(), size_t(received), MSG_NOSIGNAL);
            if (sent < 0) {
                // An interrupted or blocked send leaves the whole chunk pending; any other error
                // ends the tunnel.
                if (errno != EINTR && !wouldBlock()) {
                    return false;
                }
                sent = 0;
            }
            if (sent < received) {
                // Only the unsent rest is kept: with 65536 received and 40000 sent, pending holds
                // 25536 bytes, and the next iteration tries to send them before reading again.
                direction.pending.assign(m_scratch.data() + sent, m_scratch.data() + received);
                direction.offset = 0;
            }
        }
    }

    static bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

    void reply(Session& session, const QByteArray& text)
    {
        // The destination is dropped first; the error goes only to the client.
        closeDest(session);
        session.phase = Phase::replying;
        session.reply = text;
        session.replySent = 0;
        // The linger time bounds sending the reply and draining the client together.
        setDeadline(session, Clock::now() + lingerTime);
        continueReply(session);
    }

    void continueReply(Session& session)
    {
        // The phase check skips sending when continueReply is re-entered while lingering.
        while (session.phase == Phase::replying && session.replySent < session.reply.size()) {
            const ssize_t sent = ::send(session.client, session.reply.constData() + session.replySent,
                size_t(session.reply.size() - session.replySent), MSG_NOSIGNAL);
            if (sent > 0) {
                session.replySent += sent;
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                closeSession(session);
                return;
            }
        }
        if (session.phase == Phase::replying) {
            ::shutdown(session.client, SHUT_WR);
            session.phase = Phase::lingering;
        }
        for (;;) {
            char chunk[headChunk];
            const ssize_t count = ::recv(session.client, chunk, sizeof chunk, 0);
            if (count > 0) {
                session.discarded += size_t(count);
                // Above lingerLimit, control falls through to closing, just as for end of stream
                // or a read error.
                if (session.discarded <= lingerLimit) {
                    continue;
                }
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            closeSession(session);
            return;
        }
    }

    void pumpAgain()
    {
        // Swapped out first, so sessions that queue themselves again during this round wait for
        // the next one.
        for (const quint64 id : std::exchange(m_again, {})) {
            // The session may have closed or left relaying since it was queued.
            if (Session* session = find(id); session && session->phase == Phase::relaying) {
                relay(*session);
            }
        }
    }

    void fireTimers()
    {
        const Clock::time_point now = Clock::now();
        // Restores EPOLLIN on the listener once the accept pause is over.
        if (m_acceptResume && *m_acceptResume <= now) {
            m_acceptResume.reset();
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = listenerTag;
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listener, &event);
        }
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            // The set is ordered by time and then id, so begin() is always the earliest deadline.
            Session* session = find(m_timers.begin()->second);
            if (!session) {
                // An entry whose session no longer exists is removed.
                m_timers.erase(m_timers.begin());
                continue;
            }
            // Removed before reply(), which may set a fresh deadline for lingering.
            clearDeadline(*session);
            switch (session->phase) {
            case Phase::head:
                reply(*session, methodNotAllowed());
                break;
            case Phase::resolving:
            case Phase::connecting:
                reply(*session, unreachableInTime());
                break;
            case Phase::relaying:
                // Relaying sessions have no deadline, so this case needs no action.
                break;
            case Phase::replying:
            case Phase::lingering:
                // A reply that could not be sent or drained in time ends the session.
                closeSession(*session);
                break;
            }
        }
    }

    void setDeadline(Session& session, Clock::time_point when)
    {
        // A session has at most one deadline, so the old entry is removed first.
        clearDeadline(session);
        session.deadline = when;
        m_timers.emplace(when, session.id);
    }

    void clearDeadline(Session& session)
    {
        if (session.deadline) {
            m_timers.erase({ *session.deadline, session.id });
            session.deadline.reset();
        }
    }

    void closeDest(Session& session)
    {
        if (session.dest >= 0) {
            ::close(session.dest);
            session.dest = -1;
        }
    }

    void closeSession(Session& session)
    {
        clearDeadline(session);
        closeDest(session);
        ::close(session.client);
        // Erasing destroys the Session, so callers must not use `session` afterwards; each caller
        // returns right after.
        m_sessions.erase(session.id);
    }

    void closeAll()
    {
        // No clearDeadline here, because all timers are cleared at once below.
        for (auto& [id, session] : m_sessions) {
            closeDest(*session);
            ::close(session->client);
        }
        m_sessions.clear();
        m_timers.clear();
        m_again.clear();
        // Guarded by -1, because closeAll runs both at the end of run() and in the destructor.
        if (m_listener >= 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }

    const DomainFilter m_filter;
    const Options m_options;
    const DenyHandler m_onDeny;
    int m_listener = -1;
    int m_epoll = -1;
    int m_wake = -1;
    // Atomic because stop is requested from other threads while run() reads it.
    std::atomic<bool> m_stop{ false };
    ResolverPool m_resolver;
    // unique_ptr keeps each Session at a stable address while the map rehashes on insertion.
    std::unordered_map<quint64, std::unique_ptr<Session>> m_sessions;
    // Ordered by (deadline, id); the id keeps two deadlines at the same instant distinct.
    std::set<std::pair<Clock::time_point, quint64>> m_timers;
    std::vector<quint64> m_again;
    // Set while accepting is paused; nextTimeout and fireTimers honour it.
    std::optional<Clock::time_point> m_acceptResume;
    // Starts at 1 and only grows, so session ids are never reused.
    quint64 m_nextId = 1;
    // A single relay chunk, shared by all sessions.
    std::vector<char> m_scratch = std::vector<char>(relayChunk);
};

DomainFilterProxy::StartError::StartError(Kind kind, const QString& message, const QString& text)
    : std::runtime_error(text.toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

DomainFilterProxy::StartError DomainFilterProxy::StartError::listenerFailed(const QString& message)
{
    // what() carries the kind as a prefix, while message() holds only the system text.
    return StartError(Kind::listenerFailed, message, QStringLiteral("listenerFailed: ") + message);
}

DomainFilterProxy::StartError DomainFilterProxy::StartError::listenerNotReady()
{
    // No system text applies here, so the message stays empty.
    return StartError(Kind::listenerNotReady, QString(), QStringLiteral("listenerNotReady"));
}

DomainFilterProxy::DomainFilterProxy(DomainFilter filter)
    : DomainFilterProxy(std::move(filter), Options())
{
}

DomainFilterProxy::DomainFilterProxy(DomainFilter filter, Options options)
    : m_filter(std::move(filter))
    , m_options(std::move(options))
{
}

DomainFilterProxy::~DomainFilterProxy()
{
    // stop() joins the thread unless the destructor runs on the loop's own thread.
    stop();
    if (m_thread.joinable()) {
        // Destroyed from its own thread (by the deny handler): the thread keeps its loop and finishes alone.
        m_thread.detach();
    }
}

quint16 DomainFilterProxy::start()
{
    // A loop whose stop was requested is first handed to stop() to be joined; one still running is
    // a usage error.
    if (m_loop) {
        if (!m_loop->stopRequested()) {
            throw std::logic_error("DomainFilterProxy::start: the proxy runs; stop it first");
        }
        stop();
    }
    // IPv4 only; the listener is reachable only on loopback.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw StartError::listenerFailed(systemMessage(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the chosen port back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, SOMAXCONN) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved because close() may change it.
        const int error = errno;
        ::close(listener);
        throw StartError::listenerFailed(systemMessage(error));
    }
    // Shared so that the thread and the proxy both own the loop; onDeny is copied now, so a later
    // change does not reach this loop.
    auto loop = std::make_shared<Loop>(m_filter, m_options, onDeny, listener);
    QString error;
    // On failure the loop is destroyed here, and its destructor closes the listener.
    if (!loop->prepare(&error)) {
        throw StartError::listenerFailed(error);
    }
    m_loop = loop;
    std::promise<void> ready;
    std::future<void> readyFuture = ready.get_future();
    try {
        // The promise is moved into the thread, which fulfils it at the start of run().
        m_thread = std::thread([loop, ready = std::move(ready)]() mutable { loop->run(ready); });
    } catch (const std::system_error& failure) {
        // Dropping the only owner destroys the loop, which closes the listener.
        m_loop.reset();
        throw StartError::listenerFailed(QString::fromLocal8Bit(failure.what()));
    }
    const quint16 port = ntohs(address.sin_port);
    // On timeout, the loop is asked to stop but kept in m_loop, so a later stop() or start() joins
    // it.
    if (readyFuture.wait_for(m_options.startTimeout) != std::future_status::ready || port == 0) {
        m_loop->requestStop();
        throw StartError::listenerNotReady();
    }
    m_port = port;
    return port;
}

void DomainFilterProxy::stop()
{
    if (!m_loop) {
        return;
    }
    m_loop->requestStop();
    if (m_thread.joinable()) {
        // Called from the loop's own thread, for example by the deny handler: joining would
        // deadlock, so it returns with the stop requested and m_loop kept.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            return;
        }
        // Waits for run() to return; by then every session and the listener have been closed.
        m_thread.join();
    }
    m_loop.reset();
}

} // namespace tesmerin
