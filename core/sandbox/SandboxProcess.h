#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tesmerin {

// A started child process, waited for by a thread of its own so that it never lingers as a zombie. Until that
// thread has collected it, its pid cannot be reused, so signal() never reaches another process.
class SandboxProcess {
public:
    // Takes over the child `pid` of this process (started without any other waiter).
    static std::shared_ptr<SandboxProcess> adopt(pid_t pid);

    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;
    ~SandboxProcess();

    pid_t pid() const;
    bool isRunning() const;

    // Waits until the process has ended, at most `limit` when given; true when it has ended.
    bool waitForFinished(std::optional<std::chrono::milliseconds> limit = std::nullopt) const;

    // The exit status when the process ended by exiting, the signal when a signal ended it.
    std::optional<int> exitCode() const;
    std::optional<int> terminationSignal() const;

    // Runs `handler` once the process has ended: on the waiting thread, or at once on the caller's thread when the
    // process has ended already. Handlers run in the order they were added.
    void onTermination(std::function<void()> handler);

    // Sends `signal` to the process (or to its whole process group) while it has not ended; false otherwise or
    // when sending fails.
    bool signal(int signal, bool wholeGroup = false) const;

private:
    struct State;
    explicit SandboxProcess(std::shared_ptr<State> state);
    static void reap(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace tesmerin
