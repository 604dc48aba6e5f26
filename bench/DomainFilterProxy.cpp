// Throughput of one tunnel against a direct loopback transfer measured in the same run, 500 concurrent tunnels,
// and the time to set up one tunnel. All traffic stays on 127.0.0.1.
#include "core/proxy/DomainFilterProxy.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tesmerin;
using namespace tesmerin::test;

namespace {

// 512 shifted left by 20 bits is 512 MiB = 536,870,912 bytes per transfer.
constexpr qint64 transferBytes = qint64(512) << 20;
constexpr int concurrentTunnels = 500;

// Results left by the benchmarks for main's summary. They stay 0 or empty when a benchmark did not
// run or failed in its first round.
double throughputRatio = 0;
double bestRatio = 0;
std::vector<double> setupMicros;

QByteArray connectRequest(quint16 port)
{
    // Asks the proxy for a tunnel to the loopback server's port.
    return "CONNECT 127.0.0.1:" + QByteArray::number(port) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Sends the bytes, half-closes and waits for the server's count: the transfer is done when the server has it all.
bool transfer(int fd, qint64 bytes)
{
    // One 64 KiB buffer is reused for every send. 512 MiB takes 8192 full chunks; min trims the
    // last chunk when bytes is not a multiple of 64 KiB.
    static const std::vector<char> chunk(1 << 16, 'x');
    for (qint64 left = bytes; left > 0; left -= qint64(chunk.size())) {
        if (!sendAll(fd, chunk.data(), size_t(std::min<qint64>(left, qint64(chunk.size()))))) {
            return false;
        }
    }
    ::shutdown(fd, SHUT_WR);
    // The 8-byte reply is only checked for length, not compared with the byte count sent.
    return receiveExactly(fd, 8).size() == 8;
}

double secondsFor(const std::function<bool()>& run)
{
    const auto begin = std::chrono::steady_clock::now();
    // -1 marks a failed run so callers can tell it from a time.
    return run() ? std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Upper median for even counts; 9 rounds give index 4. An empty list gives 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

// Each round moves the same amount once directly and once through a tunnel, back to back, so that both see the
// same machine load; the figures are medians over the rounds.
void BM_TunnelThroughputAgainstDirect(benchmark::State& state)
{
    LoopbackServer server(LoopbackServer::count);
    DomainFilterProxy proxy(DomainFilter({ QStringLiteral("127.0.0.1") }));
    const quint16 proxyPort = proxy.start();
    std::vector<double> direct;
    std::vector<double> tunnel;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double directSeconds = secondsFor([&] {
            const int fd = connectLoopback(server.port(), false, 60);
            const bool ok = fd >= 0 && transfer(fd, transferBytes);
            ::close(fd);
            return ok;
        });
        const double tunnelSeconds = secondsFor([&] {
            int fd = -1;
            // The tunnel counts as open only on a 200 status line, and the payload then goes
            // through the same transfer as the direct run.
            const bool ok = requestTunnel(proxyPort, connectRequest(server.port()), fd, 60).startsWith("HTTP/1.1 200")
                && transfer(fd, transferBytes);
            ::close(fd);
            return ok;
        });
        if (directSeconds <= 0 || tunnelSeconds <= 0) {
            state.SkipWithError("transfer failed");
            break;
        }
        // The manual time covers both transfers of the round, so the reported time per iteration
        // is direct plus tunnel.
        state.SetIterationTime(directSeconds + tunnelSeconds);
        direct.push_back(double(transferBytes) / directSeconds / (1 << 20));
        tunnel.push_back(double(transferBytes) / tunnelSeconds / (1 << 20));
        // The ratio of times equals tunnel throughput over direct throughput: for example, 0.5 s
        // direct and 0.625 s tunnel give 0.8.
        ratios.push_back(directSeconds / tunnelSeconds);
    }
    state.counters["direct_MiBps"] = median(direct);
    state.counters["tunnel_MiBps"] = median(tunnel);
    state.counters["ratio"] = median(ratios);
    throughputRatio = median(ratios);
    if (!ratios.empty()) {
        // Each maximum may come from a different round.
        bestRatio = *std::max_element(tunnel.begin(), tunnel.end()) / *std::max_element(direct.begin(), direct.end());
    }
    proxy.stop();
}

// Opens 500 tunnels that are all open at the same time, sends a message through each and reads its echo.
void BM_ConcurrentTunnels(benchmark::State& state)
{
    LoopbackServer server(LoopbackServer::echo, false, 1024);
    DomainFilterProxy proxy(DomainFilter({ QStringLiteral("127.0.0.1") }));
    const quint16 proxyPort = proxy.start();
    const QByteArray message(4096, 'm');
    // 25 threads each open 500 / 25 = 20 tunnels.
    constexpr int clientThreads = 25;
    for (auto _ : state) {
        std::atomic<int> failures{ 0 };
        std::vector<std::thread> clients;
        std::atomic<int> opened{ 0 };
        for (int t = 0; t < clientThreads; ++t) {
            clients.emplace_back([&] {
                std::vector<int> fds;
                for (int i = 0; i < concurrentTunnels / clientThreads; ++i) {
                    int fd = -1;
                    // A refused or timed-out request counts as a failure, and the fd is still kept
                    // for the send loop below.
                    if (!requestTunnel(proxyPort, connectRequest(server.port()), fd, 30).startsWith("HTTP/1.1 200")) {
                        ++failures;
                    }
                    fds.push_back(fd);
                }
                ++opened;
                // Every tunnel stays open until all threads have opened theirs.
                while (opened.load() < clientThreads) {
                    std::this_thread::yield();
                }
                for (const int fd : fds) {
                    // Each tunnel must bring back the 4096-byte message unchanged.
                    if (!sendAll(fd, message) || receiveExactly(fd, message.size()) != message) {
                        ++failures;
                    }
                    ::close(fd);
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        // Any failed tunnel ends the benchmark after the threads have joined.
        if (failures.load() != 0) {
            state.SkipWithError("a tunnel failed");
            break;
        }
    }
    // The counter reports the number of tunnels per round, 500.
    state.counters["tunnels"] = concurrentTunnels;
    proxy.stop();
}

void BM_ConnectSetup(benchmark::State& state)
{
    // The server only drains what it receives; set-up time does not depend on its replies.
    LoopbackServer server([](int fd) { receiveAll(fd); });
    DomainFilterProxy proxy(DomainFilter({ QStringLiteral("127.0.0.1") }));
    const quint16 proxyPort = proxy.start();
    const QByteArray request = connectRequest(server.port());
    for (auto _ : state) {
        // Timed from before connecting to the proxy until the status line has arrived.
        const auto begin = std::chrono::steady_clock::now();
        int fd = -1;
        const QByteArray status = requestTunnel(proxyPort, request, fd);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ::close(fd);
        if (!status.startsWith("HTTP/1.1 200")) {
            state.SkipWithError("set-up failed");
            break;
        }
        state.SetIterationTime(seconds);
        // Kept in microseconds for the median printed by main.
        setupMicros.push_back(seconds * 1e6);
    }
    proxy.stop();
}

} // namespace

// 9 rounds timed by SetIterationTime, each moving 512 MiB twice.
BENCHMARK(BM_TunnelThroughputAgainstDirect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
// Without manual or real time, Google Benchmark reports the main thread's CPU time, which here is
// spent mostly in join.
BENCHMARK(BM_ConcurrentTunnels)->Unit(benchmark::kMillisecond)->Iterations(3);
// 1000 set-ups, each timed by hand.
BENCHMARK(BM_ConnectSetup)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Positive only when at least one throughput round succeeded.
    if (throughputRatio > 0) {
        std::printf("tunnel throughput / direct loopback throughput: %.2f (median of rounds), %.2f (best tunnel round "
                    "/ best direct round)\n",
            throughputRatio, bestRatio);
    }
    if (!setupMicros.empty()) {
        // Sorted so that index size / 2 is the upper median, as in median().
        std::sort(setupMicros.begin(), setupMicros.end());
        std::printf("median CONNECT set-up time %.1f us over %zu tunnels\n", setupMicros[setupMicros.size() / 2],
            setupMicros.size());
    }
    // Returns 0 even when a benchmark skipped with an error.
    return 0;
}
