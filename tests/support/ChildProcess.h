#pragma once

#include "support/Wait.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

extern char** environ;

namespace tesmerin::test {

// A child process started with posix_spawnp for a test, killed and reaped when the object goes away.
class ChildProcess {
public:
    explicit ChildProcess(const QStringList& argv)
    {
        QList<QByteArray> storage;
        std::vector<char*> args;
        for (const QString& arg : argv) {
            storage << arg.toLocal8Bit();
        }
        for (QByteArray& arg : storage) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        if (::posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    pid_t pid() const { return m_pid; }
    bool isValid() const { return m_pid > 0; }

    // Kills and reaps the child; afterwards its pid names no process of ours.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // Waits for the child to end by itself; its exit status, or nothing when it was killed or is still running.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            QThread::msleep(5);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
};

} // namespace tesmerin::test
