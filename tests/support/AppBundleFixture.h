#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tesmerin::test {

// The text of an XML Info.plist holding the given string keys.
inline QByteArray infoPlistXml(const QList<QPair<QString, QString>>& strings)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings) {
        xml += "  <key>" + key.toUtf8() + "</key>\n  <string>" + value.toUtf8() + "</string>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

// Makes "<folder>/<name>.app" whose Contents/MacOS/<executableName> is a copy of `program` (a copy, not a link,
// so that the running process's executable path lies inside the bundle). Returns the bundle path.
inline QString makeAppBundle(const QString& folder, const QString& name, const QString& bundleIdentifier,
    const QString& program = QStringLiteral("/bin/sleep"), const QString& executableName = QStringLiteral("main"))
{
    const QString bundle = folder + "/" + name + ".app";
    QDir().mkpath(bundle + "/Contents/MacOS");
    const QString executable = bundle + "/Contents/MacOS/" + executableName;
    QFile::remove(executable);
    QFile::copy(program, executable);
    QFile::setPermissions(executable,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
    QList<QPair<QString, QString>> keys{ { "CFBundleExecutable", executableName } };
    if (!bundleIdentifier.isEmpty()) {
        keys.append({ "CFBundleIdentifier", bundleIdentifier });
    }
    QFile plist(bundle + "/Contents/Info.plist");
    if (plist.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        plist.write(infoPlistXml(keys));
    }
    return bundle;
}

// A child process started with fork/exec and not reaped until the test says so, so that tests see it as a zombie
// after it ends. The destructor kills and reaps whatever is left.
class UnreapedChildProcess {
public:
    UnreapedChildProcess(const QString& program, const QStringList& arguments, bool ignoreTerminate = false)
    {
        std::vector<QByteArray> words{ QFile::encodeName(program) };
        for (const QString& argument : arguments) {
            words.push_back(argument.toUtf8());
        }
        std::vector<char*> argv;
        for (QByteArray& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (ignoreTerminate) {
                ::signal(SIGTERM, SIG_IGN);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    UnreapedChildProcess(const UnreapedChildProcess&) = delete;
    UnreapedChildProcess& operator=(const UnreapedChildProcess&) = delete;

    ~UnreapedChildProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // The state letter of /proc/<pid>/stat ('Z' for a zombie), or '\0' when the process is gone.
    char state() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return '\0';
        }
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close >= 0 && close + 2 < text.size() ? text[close + 2] : '\0';
    }

    // Waits until the process has ended (it stays a zombie), at most `limit`.
    bool waitUntilEnded(std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const char letter = state();
            if (letter == 'Z' || letter == '\0') {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits until the exec has replaced the forked copy of the test program, at most `limit`.
    bool waitUntilExecuted(const QString& executable, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_pid)) == executable) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void reap()
    {
        if (m_pid > 0 && !m_reaped) {
            ::waitpid(m_pid, nullptr, 0);
            m_reaped = true;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

} // namespace tesmerin::test
