#include "platform/linux/RunningAppsLinux.h"

#include "platform/InfoPlist.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace tesmerin {

namespace {

const QString kMacOSFolder = QStringLiteral("/Contents/MacOS/");
const QByteArray kDeletedSuffix = " (deleted)";

// What /proc/<pid>/stat tells about a process: its state letter and its start time since boot.
struct ProcessStat {
    char state = '?';
    unsigned long long startTime = 0;
};

std::optional<QByteArray> readSmallFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? std::optional<QByteArray>(data) : std::nullopt;
        }
        data.append(buffer, n);
    }
}

std::optional<ProcessStat> readStat(pid_t pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const std::optional<QByteArray> data = readSmallFile(path.constData());
    if (!data) {
        return std::nullopt;
    }
    // The command name in parentheses may itself hold blanks and parentheses: the fields follow the last ')'.
    const qsizetype close = data->lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = data->mid(close + 1).simplified().split(' ');
    // Field 3 of the file is the state, field 22 the start time.
    if (fields.size() < 20 || fields[0].isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    ProcessStat stat{ fields[0][0], fields[19].toULongLong(&ok) };
    return ok ? std::optional<ProcessStat>(stat) : std::nullopt;
}

bool hasEnded(const ProcessStat& stat)
{
    return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

std::optional<QString> readExecutable(const char* pidName)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%s/exe", pidName);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) {
        return std::nullopt;
    }
    QByteArray path(target, n);
    // An executable replaced on disk while running keeps its old path with this marker.
    if (path.endsWith(kDeletedSuffix)) {
        path.chop(kDeletedSuffix.size());
    }
    return QFile::decodeName(path);
}

// Through the system calls themselves: the C library's declarations of these lack C linkage in some versions.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool sendThroughPidfd(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool isProcessName(const char* name)
{
    if (*name == '\0') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QString> RunningAppsLinux::bundlePathOfExecutable(const QString& executablePath)
{
    const qsizetype macos = executablePath.lastIndexOf(kMacOSFolder);
    if (macos < 0) {
        return std::nullopt;
    }
    const QString name = executablePath.mid(macos + kMacOSFolder.size());
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QString bundle = executablePath.left(macos);
    const QString bundleName = bundle.mid(bundle.lastIndexOf(QLatin1Char('/')) + 1);
    if (!bundle.startsWith(QLatin1Char('/')) || bundleName.size() <= 4 || !bundleName.endsWith(QLatin1String(".app"))) {
        return std::nullopt;
    }
    return bundle;
}

std::optional<QString> RunningAppsLinux::identifierOfBundle(const QString& bundlePath)
{
    const QString infoPlist = bundlePath + QStringLiteral("/Contents/Info.plist");
    struct stat info { };
    if (::stat(QFile::encodeName(infoPlist).constData(), &info) != 0) {
        m_bundles.remove(bundlePath);
        return std::nullopt;
    }
    const auto cached = m_bundles.constFind(bundlePath);
    if (cached != m_bundles.constEnd() && cached->device == info.st_dev && cached->inode == info.st_ino
        && cached->size == info.st_size && cached->modified.tv_sec == info.st_mtim.tv_sec
        && cached->modified.tv_nsec == info.st_mtim.tv_nsec) {
        return cached->identifier;
    }
    Bundle bundle{ info.st_dev, info.st_ino, info.st_size, info.st_mtim,
        InfoPlist::string(infoPlist, "CFBundleIdentifier") };
    m_bundles.insert(bundlePath, bundle);
    return bundle.identifier;
}

RunningAppsLinux::~RunningAppsLinux()
{
    for (const auto& [pid, process] : m_listed) {
        closePidfd(process.pidfd);
    }
}

void RunningAppsLinux::closePidfd(int pidfd)
{
    if (pidfd >= 0) {
        ::close(pidfd);
    }
}

bool RunningAppsLinux::hasExited(const Listed& process)
{
    if (process.pidfd < 0) {
        return true;
    }
    // A pidfd becomes readable once its process has ended, whether or not it has been reaped.
    pollfd ready{ process.pidfd, POLLIN, 0 };
    return ::poll(&ready, 1, 0) != 0;
}

bool RunningAppsLinux::track(pid_t pid, unsigned long long startTime)
{
    const auto known = m_listed.find(pid);
    if (known != m_listed.end() && known->second.startTime == startTime && !hasExited(known->second)) {
        return true;
    }
    const int pidfd = openPidfd(pid);
    // The pidfd pins one process; the start time read after opening it proves it is the one just scanned.
    const std::optional<ProcessStat> stat = pidfd >= 0 ? readStat(pid) : std::nullopt;
    if (!stat || stat->startTime != startTime || hasEnded(*stat)) {
        closePidfd(pidfd);
        return false;
    }
    if (known != m_listed.end()) {
        closePidfd(known->second.pidfd);
    }
    m_listed[pid] = Listed{ pidfd, startTime };
    return true;
}

std::vector<RunningApp> RunningAppsLinux::list()
{
    std::vector<RunningApp> apps;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return apps;
    }
    std::unordered_set<pid_t> present;
    while (const dirent* entry = ::readdir(proc)) {
        if (!isProcessName(entry->d_name)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        present.insert(pid);
        // Zombies and processes of other users have no readable executable and are left out here.
        const std::optional<QString> executable = readExecutable(entry->d_name);
        if (!executable) {
            continue;
        }
        const std::optional<QString> bundle = bundlePathOfExecutable(*executable);
        if (!bundle) {
            continue;
        }
        const std::optional<QString> identifier = identifierOfBundle(*bundle);
        const std::optional<ProcessStat> stat = readStat(pid);
        if (!identifier || !stat || hasEnded(*stat) || !track(pid, stat->startTime)) {
            continue;
        }
        apps.push_back(RunningApp{ *identifier, pid, *bundle, *executable });
    }
    ::closedir(proc);
    // An ended process keeps its entry, without its pidfd, while its id is still in the process table, so that
    // the id does not pass for running when another process takes it.
    for (auto listed = m_listed.begin(); listed != m_listed.end();) {
        if (!present.contains(listed->first)) {
            closePidfd(listed->second.pidfd);
            listed = m_listed.erase(listed);
            continue;
        }
        if (listed->second.pidfd >= 0 && hasExited(listed->second)) {
            closePidfd(listed->second.pidfd);
            listed->second.pidfd = -1;
        }
        ++listed;
    }
    return apps;
}

bool RunningAppsLinux::sendSignal(pid_t pid, int signal)
{
    const auto listed = m_listed.find(pid);
    if (listed == m_listed.end() || listed->second.pidfd < 0) {
        return false;
    }
    return sendThroughPidfd(listed->second.pidfd, signal);
}

bool RunningAppsLinux::terminate(pid_t pid)
{
    return sendSignal(pid, SIGTERM);
}

bool RunningAppsLinux::forceTerminate(pid_t pid)
{
    return sendSignal(pid, SIGKILL);
}

bool RunningAppsLinux::isTerminated(pid_t pid)
{
    if (pid <= 0) {
        return true;
    }
    const auto listed = m_listed.find(pid);
    if (listed != m_listed.end()) {
        return hasExited(listed->second);
    }
    const std::optional<ProcessStat> stat = readStat(pid);
    return !stat || hasEnded(*stat);
}

} // namespace tesmerin
