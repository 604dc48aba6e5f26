/*
 * Starts a program under the sandbox executor and waits until the executor reports either that the
 * program runs or why it does not. launch() builds the executor's argument and environment arrays
 * and spawns it with a pipe whose write end becomes descriptor 3 in the child. It then reads one
 * report line from the read end against a deadline, and a failed or missing report kills the
 * process. runInBackground() prepares what launch() needs in order: protected paths, the rendered
 * profile written to a fresh file, a private session folder and the merged environment. The
 * session folder is removed when launch() throws or when the process terminates, and folder
 * removal uses descriptor-relative calls that never follow symbolic links.
 */
#include "core/sandbox/SandboxRunner.h"

#include "core/sandbox/ProfileRenderer.h"
#include "core/sandbox/ProtectedPaths.h"
#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/Json.h"
#include "core/util/PathUtil.h"
#include "core/util/UniqueFd.h"
#include "core/util/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace tesmerin {

namespace {

const QString statusFdVariable = QStringLiteral("TESMERIN_EXEC_STATUS_FD");
const QString sessionDirVariable = QStringLiteral("TESMERIN_SESSION_DIR");
// The descriptor number under which the executor finds the write end of the status pipe.
constexpr int statusFdInChild = 3;
// Descriptors the runner holds across the start are moved this high so that setting up 1 to 3 never hits them.
constexpr int highDescriptor = 10;
// Deeper folder trees than this are not descended into when removing (their top stays).
constexpr int maximumRemovalDepth = 256;

// Moves a descriptor to `highDescriptor` or above (close-on-exec).
int raised(int fd)
{
    // Descriptors already at 10 or above, and the failure value -1, come back unchanged.
    if (fd < 0 || fd >= highDescriptor) {
        return fd;
    }
    // On failure F_DUPFD_CLOEXEC yields -1 and the original is still closed, so the caller sees
    // -1, which launch() reports as EMFILE. Example: a pipe end opened as 1 becomes 10 (or the
    // lowest free number above), and 1 is free again.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, highDescriptor);
    ::close(fd);
    return moved;
}

// Removes `name` inside the open folder `parent`: links and files are unlinked, folders emptied first. Symbolic
// links are never followed, so a link planted in the tree cannot lead the removal elsewhere.
void removeAt(int parent, const QByteArray& name, int depth)
{
    struct stat info { };
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a folder is unlinked like a file
    // below rather than entered; a name that vanished meanwhile is skipped silently.
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    // Beyond the depth limit the folder is not opened, so the final AT_REMOVEDIR fails on a
    // non-empty folder and the entry stays.
    if (depth < maximumRemovalDepth) {
        // O_NOFOLLOW makes the open fail if the name was replaced by a link after fstatat; then
        // nothing is emptied here.
        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // On success fdopendir takes over fd and closedir closes it later; only on failure is
            // it closed here.
            DIR* dir = ::fdopendir(fd);
            if (dir == nullptr) {
                ::close(fd);
            } else {
                // All names are collected before any is removed, so deleting entries never
                // disturbs the running readdir.
                std::vector<QByteArray> names;
                while (const dirent* entry = ::readdir(dir)) {
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                        names.emplace_back(entry->d_name);
                    }
                }
                for (const QByteArray& child : names) {
                    // Children are addressed relative to this folder's descriptor, never by full
                    // path, so renaming a parent meanwhile cannot redirect the removal.
                    removeAt(::dirfd(dir), child, depth + 1);
                }
                ::closedir(dir);
            }
        }
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

void removeTree(const QString& path)
{
    const QString name = PathUtil::lastComponent(path);
    // These names would address the root or step out of the parent, so they are refused.
    if (name.isEmpty() || name == "/" || name == "." || name == "..") {
        return;
    }
    // Only the parent is opened by path; from there the last component is handled by removeAt
    // without following links.
    const UniqueFd parent(::open(
        QFile::encodeName(PathUtil::deletingLastComponent(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) {
        removeAt(parent.get(), QFile::encodeName(name), 0);
    }
}

QString pathExtension(const QString& name)
{
    // dot > 0 gives a name with only a leading dot no extension: "tesmerin-1.sb" gives "sb", ".sb"
    // gives "" and "a.b.sb" gives "sb".
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// NUL-terminated strings for exec: the storage plus the pointer array ending in a null pointer.
struct CStrings {
    // storage owns the bytes and pointers points into it, so storage must not change between
    // finish() and the spawn that uses the array.
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    void add(const QByteArray& text) { storage.push_back(text); }
    char** finish()
    {
        // Rebuilt each call so repeated finish() never accumulates pointers; the trailing null
        // pointer ends the array for exec.
        pointers.clear();
        for (QByteArray& text : storage) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

// Reads the executor's one-line report: the line (without its line feed) once complete or at end of file, or
// nothing when the time ran out first.
std::optional<std::string> readReport(int fd, std::chrono::milliseconds timeout)
{
    // A report without a line feed is cut off once it exceeds this, so a runaway writer cannot
    // grow memory without bound.
    constexpr size_t maximumReport = 4096;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string report;
    while (true) {
        // The remaining time is recomputed each pass, so interrupted polls and partial reads
        // together stay within the overall timeout: with 10000 ms and a first chunk after 4000 ms,
        // the next poll waits at most about 6000 ms.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd waiting{ fd, POLLIN, 0 };
        const int ready = ::poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file returns what arrived so far, which is empty when the executor exited without
        // writing; a read error returns it too.
        if (got <= 0) {
            return report;
        }
        report.append(buffer, size_t(got));
        // Only the first line counts; anything after the line feed is dropped, so "ok\nextra"
        // yields "ok".
        if (const size_t end = report.find('\n'); end != std::string::npos) {
            return report.substr(0, end);
        }
        if (report.size() > maximumReport) {
            return report;
        }
    }
}

} // namespace

SandboxStartError::SandboxStartError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

SandboxRunner::SessionDirectory SandboxRunner::SessionDirectory::create()
{
    // /tmp is shared with every user: the folder is made afresh under a new name, never taken over.
    QString path;
    for (int attempt = 0;; ++attempt) {
        path = "/tmp/tesmerin-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        // mkdir fails with EEXIST rather than reusing an existing entry, including a link placed
        // there; a collision retries with a new random name, at most 17 tries in all.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            break;
        }
        if (errno != EEXIST || attempt >= 16) {
            throw FileSystemError::fromErrno(path, errno);
        }
    }
    // fchmod on the opened descriptor sets exactly 0700 regardless of the umask, and O_NOFOLLOW
    // refuses a link put in the folder's place.
    const UniqueFd folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || ::fchmod(folder.get(), 0700) != 0) {
        throw FileSystemError::fromErrno(path, errno);
    }
    // Subfolders are made relative to the open folder's descriptor; the empty entry stands for the
    // folder itself, already made, and the leading "/" is stripped so "/tmux" becomes "tmux".
    for (const QString& subfolder : sessionSubfolders) {
        if (subfolder.isEmpty()) {
            continue;
        }
        const QByteArray name = QFile::encodeName(subfolder.mid(1));
        if (::mkdirat(folder.get(), name.constData(), 0700) != 0
            || ::fchmodat(folder.get(), name.constData(), 0700, 0) != 0) {
            throw FileSystemError::fromErrno(path + subfolder, errno);
        }
    }
    return SessionDirectory{ path };
}

void SandboxRunner::SessionDirectory::remove() const
{
    removeTree(path);
}

// value_or evaluates its argument first, so defaultExecutorPath() runs even when an executor path
// is given.
SandboxRunner::SandboxRunner(const std::optional<QString>& profilesDirectory,
    const std::optional<QString>& homeDirectory, const std::optional<QString>& executorPath)
    : m_profilesDirectory(profilesDirectory.value_or(
        PathUtil::currentHome() + QStringLiteral("/Library/Application Support/Tesmerin/profiles")))
    , m_homeDirectory(homeDirectory.value_or(PathUtil::currentHome()))
    , m_executorPath(executorPath.value_or(defaultExecutorPath()))
{
}

QString SandboxRunner::defaultExecutorPath()
{
    // Without a QCoreApplication instance the folder comes from the resolved /proc/self/exe, or
    // "/" when that cannot be resolved.
    const QString folder = QCoreApplication::instance() != nullptr
        ? QCoreApplication::applicationDirPath()
        : PathUtil::deletingLastComponent(PathUtil::realpath(QStringLiteral("/proc/self/exe")).value_or("/"));
    // cleanPath collapses "..", so for a program in ".../Contents/MacOS" the result is
    // ".../Contents/Helpers/sandbox-exec".
    return QDir::cleanPath(folder + QStringLiteral("/../Helpers/sandbox-exec"));
}

QStringList SandboxRunner::protectedPaths(const QString& homeDirectory)
{
    return ProtectedPaths::defaults(homeDirectory, PathUtil::realpath(QStringLiteral("/proc/self/exe")));
}

QString SandboxRunner::writeProfile(const QString& text) const
{
    // mkpath also succeeds when the folder exists already, so only a real creation failure throws.
    if (!QDir().mkpath(m_profilesDirectory)) {
        throw FileSystemError(m_profilesDirectory, QStringLiteral("Ordner konnte nicht angelegt werden"));
    }
    const QDir folder(m_profilesDirectory);
    // Hidden and system entries are listed too, and removeTree deletes folders as well as files,
    // so every ".sb" entry of any kind goes before the new file is written.
    for (const QString& name :
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (pathExtension(name) == QLatin1String("sb")) {
            removeTree(folder.filePath(name));
        }
    }
    const QString path
        = folder.filePath(QStringLiteral("tesmerin-") + Uuid::toString(QUuid::createUuid()) + QStringLiteral(".sb"));
    AtomicFile::write(path, text.toUtf8());
    return path;
}

Environment SandboxRunner::scopeEnvironment(
    const SandboxProfile& profile, const std::optional<QStringList>& allowedDomains)
{
    Environment result;
    result.insert(
        QStringLiteral("TESMERIN_PROFILE"), QString::fromUtf8(Json::write(profile.toJson(), Json::Style::Compact)));
    // An absent or empty list leaves TESMERIN_DOMAINS unset; ["a.example", "b.example"] gives
    // "a.example,b.example".
    if (allowedDomains && !allowedDomains->isEmpty()) {
        result.insert(QStringLiteral("TESMERIN_DOMAINS"), allowedDomains->join(','));
    }
    return result;
}

void SandboxRunner::merge(Environment& into, const Environment& from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        // Example: into {A:1} and from {A:2, B:3} give {A:1, B:3}.
        if (!into.contains(it.key())) {
            into.insert(it.key(), it.value());
        }
    }
}

Environment SandboxRunner::childEnvironment(const Environment& variables, const std::optional<QUuid>& launcherID)
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment result;
    // Later inserts overwrite earlier ones, so the system environment yields to the caller's
    // variables, and TESMERIN_SANDBOXED and TESMERIN_LAUNCHER override both.
    for (const QString& name : system.keys()) {
        result.insert(name, system.value(name));
    }
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        result.insert(it.key(), it.value());
    }
    result.insert(QStringLiteral("TESMERIN_SANDBOXED"), QStringLiteral("1"));
    if (launcherID) {
        result.insert(QStringLiteral("TESMERIN_LAUNCHER"), Uuid::toString(*launcherID));
    }
    return result;
}

std::shared_ptr<SandboxProcess> SandboxRunner::launch(const Launch& launch) const
{
    // Checked first so a missing executor gives its own message instead of a spawn error.
    if (!QFileInfo(m_executorPath).isExecutable()) {
        throw SandboxStartError(QStringLiteral("Die Sandbox-Ausführung fehlt: ") + m_executorPath);
    }
    Environment environment = childEnvironment(launch.variables, launch.launcherID);
    // Only the executor reads these two; a stale inherited value must never name a folder to delete.
    environment.insert(statusFdVariable, QString::number(statusFdInChild));
    environment.remove(sessionDirVariable);
    if (launch.session) {
        environment.insert(sessionDirVariable, launch.session->path);
    }

    CStrings argv;
    // The executor path is both argv[0] and, through argv.storage.front(), the path posix_spawn
    // runs; paths are encoded with QFile::encodeName, arguments with the local 8-bit encoding.
    argv.add(QFile::encodeName(m_executorPath));
    argv.add("-f");
    argv.add(QFile::encodeName(launch.profilePath));
    argv.add(QFile::encodeName(launch.program));
    for (const QString& argument : launch.arguments) {
        argv.add(argument.toLocal8Bit());
    }
    CStrings envp;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        // A name that is empty or contains "=" cannot form a NAME=value entry and is skipped.
        if (!it.key().isEmpty() && !it.key().contains('=')) {
            envp.add(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
        }
    }

    int ends[2];
    // O_CLOEXEC keeps both ends out of the child except for the write end duplicated to descriptor
    // 3, since the copy made by dup2 does not inherit close-on-exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw SandboxStartError(QStringLiteral("Der Prozess konnte nicht gestartet werden: ")
            + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // If standard output were closed, pipe2 could return 1, and duplicating the null device onto 1
    // would then overwrite the status pipe; raising prevents that.
    const UniqueFd reportEnd(raised(ends[0]));
    UniqueFd statusEnd(raised(ends[1]));
    // With a terminal the null device is not needed, and -1 marks it absent.
    const UniqueFd nullDevice(launch.attachToTerminal ? -1 : raised(::open("/dev/null", O_RDWR | O_CLOEXEC)));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child starts with an empty signal mask and every signal at its default, so signals this
    // process blocks or ignores do not carry over to the executor.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.attachToTerminal) {
        // Group 0 makes the child lead a new process group, so signals sent to that group do not
        // reach this process.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    } else {
        // A new session detaches the child from any controlling terminal; standard output and
        // error go to the null device, standard input stays inherited.
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_adddup2(&actions, nullDevice.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, nullDevice.get(), STDERR_FILENO);
    }
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);
    posix_spawn_file_actions_adddup2(&actions, statusEnd.get(), statusFdInChild);
    // Nothing else of this process (sockets, files) reaches the sandbox.
    posix_spawn_file_actions_addclosefrom_np(&actions, statusFdInChild + 1);
    // Held in a local that lives past posix_spawn, since the chdir action receives only a pointer
    // to it.
    const QByteArray workingDirectory
        = launch.workingDirectory ? QFile::encodeName(*launch.workingDirectory) : QByteArray();
    if (launch.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
    }

    pid_t pid = -1;
    // A failed raise left -1 in a descriptor, which is reported as EMFILE without spawning; the
    // actions and attributes are destroyed on both paths.
    const int spawnError
        = reportEnd.get() < 0 || statusEnd.get() < 0 || (!launch.attachToTerminal && nullDevice.get() < 0)
        ? EMFILE
        : ::posix_spawn(&pid, argv.storage.front().constData(), &actions, &attributes, argv.finish(), envp.finish());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        throw SandboxStartError(QStringLiteral("Die Sandbox-Ausführung konnte nicht gestartet werden: ")
            + QString::fromLocal8Bit(std::strerror(spawnError)));
    }
    const std::shared_ptr<SandboxProcess> process = SandboxProcess::adopt(pid);
    // The runner's copy of the write end is dropped so that the read end reaches end of file once
    // the child's copies are closed, instead of waiting out the timeout.
    statusEnd.reset();

    const std::optional<std::string> report = readReport(reportEnd.get(), m_reportTimeout);
    // Only the exact line "ok" is success; "OK" or "ok " fall through to the unintelligible-report
    // error after the kill.
    if (report && *report == "ok") {
        return process;
    }
    // Whatever the executor may have set going is stopped: a start reported as failed must not run.
    process->signal(SIGKILL, true);
    // The failures are told apart: no report before the deadline, end of file with nothing
    // written, a line starting "error " whose remainder becomes the message, or anything else.
    if (!report) {
        throw SandboxStartError(QStringLiteral("Die Sandbox-Ausführung hat sich nicht rechtzeitig gemeldet"));
    }
    if (report->empty()) {
        throw SandboxStartError(QStringLiteral("Die Sandbox-Ausführung hat sich ohne Rückmeldung beendet"));
    }
    const QString line = QString::fromUtf8(report->data(), qsizetype(report->size()));
    if (line.startsWith(QLatin1String("error "))) {
        throw SandboxStartError(QStringLiteral("Start in der Sandbox abgelehnt: ") + line.mid(6));
    }
    throw SandboxStartError(QStringLiteral("Unverständliche Rückmeldung der Sandbox-Ausführung: ") + line);
}

std::shared_ptr<SandboxProcess> SandboxRunner::runInBackground(const AppBundle& app, const SandboxProfile& profile,
    const std::optional<QUuid>& launcherID, const QStringList& arguments,
    const std::optional<Environment>& environment) const
{
    // The profile file is written before the session folder exists, so a failing create() throws
    // with no folder to remove.
    const QStringList protectedList = protectedPaths(m_homeDirectory);
    const QString text = ProfileRenderer().render(profile, m_homeDirectory, std::nullopt, protectedList, true);
    const QString profilePath = writeProfile(text);
    const SessionDirectory session = SessionDirectory::create();

    Environment variables = environment.value_or(Environment());
    // The caller's variables come first and win: TMUX_TMPDIR, SCREENDIR and then TESMERIN_PROFILE
    // only fill gaps, so a caller-set TESMERIN_PROFILE is kept.
    merge(variables,
        { { QStringLiteral("TMUX_TMPDIR"), session.path + "/tmux" },
            { QStringLiteral("SCREENDIR"), session.path + "/screen" } });
    merge(variables, scopeEnvironment(profile, std::nullopt));

    Launch start;
    start.profilePath = profilePath;
    start.program = app.binaryPath();
    // Electron flags precede the caller's arguments, e.g. ["--no-sandbox", "file.txt"].
    start.arguments = (app.isElectron() ? electronFlags : QStringList()) + arguments;
    start.variables = variables;
    start.launcherID = launcherID;
    start.session = session;
    std::shared_ptr<SandboxProcess> process;
    try {
        process = launch(start);
    } catch (...) {
        // Nothing will ever run in this session folder.
        session.remove();
        throw;
    }
    // The callback captures the session by value, so it does not depend on this frame.
    process->onTermination([session] { session.remove(); });
    return process;
}

} // namespace tesmerin
