#pragma once

#include "platform/RunningApps.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tesmerin::test {

// Running applications kept in a table. Each process ends a set time after the signal it obeys, measured on the
// clock `now`, which tests share with the code under test so that long waits pass at once.
class FakeRunningApps : public RunningApps {
public:
    using Duration = std::chrono::milliseconds;

    struct Process {
        RunningApp app;
        // How long after SIGTERM, or SIGKILL, the process ends; nothing: it ignores that signal.
        std::optional<Duration> endsAfterTerminate = Duration(0);
        std::optional<Duration> endsAfterForce = Duration(0);
        // When it ends, once a signal it obeys has arrived.
        std::optional<Duration> endsAt;
    };

    std::function<Duration()> now = [] { return Duration(0); };
    std::vector<Process> processes;
    std::vector<pid_t> terminateCalls;
    std::vector<pid_t> forceTerminateCalls;
    int listCalls = 0;

    Process& add(const QString& bundleIdentifier, pid_t pid, const QString& bundlePath = QString())
    {
        const QString path = bundlePath.isEmpty() ? QStringLiteral("/Applications/%1.app").arg(pid) : bundlePath;
        Process process;
        process.app = RunningApp{ bundleIdentifier, pid, path, path + "/Contents/MacOS/main" };
        processes.push_back(process);
        return processes.back();
    }

    std::vector<RunningApp> list() override
    {
        ++listCalls;
        std::vector<RunningApp> apps;
        for (const Process& process : processes) {
            if (!ended(process)) {
                apps.push_back(process.app);
            }
        }
        return apps;
    }

    bool terminate(pid_t pid) override
    {
        terminateCalls.push_back(pid);
        return signal(pid, &Process::endsAfterTerminate);
    }

    bool forceTerminate(pid_t pid) override
    {
        forceTerminateCalls.push_back(pid);
        return signal(pid, &Process::endsAfterForce);
    }

    bool isTerminated(pid_t pid) override
    {
        const Process* process = find(pid);
        return process == nullptr || ended(*process);
    }

private:
    bool ended(const Process& process) const { return process.endsAt && *process.endsAt <= now(); }

    Process* find(pid_t pid)
    {
        for (Process& process : processes) {
            if (process.app.pid == pid) {
                return &process;
            }
        }
        return nullptr;
    }

    bool signal(pid_t pid, std::optional<Duration> Process::*delay)
    {
        Process* process = find(pid);
        if (process == nullptr || ended(*process)) {
            return false;
        }
        if (process->*delay) {
            const Duration end = now() + *(process->*delay);
            process->endsAt = process->endsAt ? std::min(*process->endsAt, end) : end;
        }
        return true;
    }
};

} // namespace tesmerin::test
