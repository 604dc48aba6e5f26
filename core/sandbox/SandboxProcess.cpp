/*
 * Tracks one adopted child process through a shared State. A detached reaper thread waits for the
 * child, records its status, wakes waiters and runs termination handlers. The methods read or
 * signal under the same lock. Because the thread holds its own reference, State outlives the
 * SandboxProcess.
 */
#include "core/sandbox/SandboxProcess.h"

#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tesmerin {

struct SandboxProcess::State {
    explicit State(pid_t p)
        : pid(p)
    {
    }

    const pid_t pid;
    // Guards finished, status and handlers; signal() holds it too, so a kill cannot overlap the
    // collection.
    mutable std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    int status = 0;
    std::vector<std::function<void()>> handlers;
};

// Waits for the child without collecting it, marks it ended under the lock, and only then collects it: a signal
// sent under the lock while it is not marked can never reach a reused pid.
void SandboxProcess::reap(const std::shared_ptr<State>& state)
{
    siginfo_t info{};
    // WNOWAIT leaves the child uncollected, so its pid stays reserved until the lock is held
    // below. EINTR restarts the wait.
    while (::waitid(P_PID, id_t(state->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
    std::vector<std::function<void()>> handlers;
    {
        const std::lock_guard guard(state->lock);
        int status = 0;
        while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) { }
        state->status = status;
        state->finished = true;
        // Handlers are taken out under the lock but run after it is released, so a handler may
        // call back into this object without deadlocking.
        handlers.swap(state->handlers);
    }
    state->ended.notify_all();
    for (const auto& handler : handlers) {
        handler();
    }
}

SandboxProcess::SandboxProcess(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

SandboxProcess::~SandboxProcess() = default;

std::shared_ptr<SandboxProcess> SandboxProcess::adopt(pid_t pid)
{
    auto state = std::make_shared<State>(pid);
    std::thread(reap, state).detach();
    return std::shared_ptr<SandboxProcess>(new SandboxProcess(state));
}

pid_t SandboxProcess::pid() const
{
    return m_state->pid;
}

bool SandboxProcess::isRunning() const
{
    const std::lock_guard guard(m_state->lock);
    return !m_state->finished;
}

bool SandboxProcess::waitForFinished(std::optional<std::chrono::milliseconds> limit) const
{
    std::unique_lock guard(m_state->lock);
    const auto done = [this] { return m_state->finished; };
    if (!limit) {
        m_state->ended.wait(guard, done);
        return true;
    }
    // wait_for returns the predicate's value, so a timeout while the process still runs gives
    // false.
    return m_state->ended.wait_for(guard, *limit, done);
}

std::optional<int> SandboxProcess::exitCode() const
{
    const std::lock_guard guard(m_state->lock);
    // Example: a child ended by SIGTERM gives no exitCode, and terminationSignal gives 15.
    if (!m_state->finished || !WIFEXITED(m_state->status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(m_state->status);
}

std::optional<int> SandboxProcess::terminationSignal() const
{
    const std::lock_guard guard(m_state->lock);
    if (!m_state->finished || !WIFSIGNALED(m_state->status)) {
        return std::nullopt;
    }
    return WTERMSIG(m_state->status);
}

void SandboxProcess::onTermination(std::function<void()> handler)
{
    {
        const std::lock_guard guard(m_state->lock);
        // Checking and appending under one lock means each handler is either taken by the reaper
        // or run here, never lost.
        if (!m_state->finished) {
            m_state->handlers.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

bool SandboxProcess::signal(int signal, bool wholeGroup) const
{
    const std::lock_guard guard(m_state->lock);
    if (m_state->finished) {
        return false;
    }
    // A negative pid addresses the process group whose id equals the pid.
    return ::kill(wholeGroup ? -m_state->pid : m_state->pid, signal) == 0;
}

} // namespace tesmerin
