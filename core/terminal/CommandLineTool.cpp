/*
 * Finds, describes and creates the "tesmerin" link to the tool in the bundle. The link folders are
 * searched in their given order: linkedPath() reports the first existing candidate, and
 * invocation() and shellCommand() use the bare name only when such a link exists. install() walks
 * the same folders, creating each one if needed, checking write access and placing the link. It
 * then asks the injected login-shell resolver whether a terminal finds the name. File existence
 * and resolution come from injected functions, so both can be replaced without touching the disk.
 */
#include "core/terminal/CommandLineTool.h"

#include "core/terminal/LoginShellPath.h"
#include "core/util/ShellQuote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmerin {

namespace {

const QString toolName = QStringLiteral("tesmerin");

// Places a symbolic link to `target` at `linkPath` through a temporary link renamed over it, so that the name
// never vanishes and only an existing symbolic link (never a file or folder) is replaced.
bool placeLink(const QString& target, const QString& linkPath)
{
    const QByteArray encodedPath = QFile::encodeName(linkPath);
    struct stat existing { };
    // lstat rather than stat, so a dangling link or a link to a folder still counts as a link and
    // may be replaced. When nothing exists at the path, lstat fails and placement goes ahead.
    if (::lstat(encodedPath.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        return false;
    }
    const QByteArray encodedTarget = QFile::encodeName(target);
    // Up to 16 random names are tried. Only a name clash (EEXIST) retries; any other symlink
    // failure gives up at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The temporary link sits in the link's own folder, so the rename stays on one file
        // system. For example, "/usr/local/bin/tesmerin" gets a sibling such as
        // "/usr/local/bin/.tesmerin-link-" followed by random hex digits.
        const QString temporary = PathUtil::deletingLastComponent(linkPath) + QStringLiteral("/.") + toolName
            + QStringLiteral("-link-") + QString::number(QRandomGenerator::global()->generate(), 16);
        const QByteArray encodedTemporary = QFile::encodeName(temporary);
        if (::symlink(encodedTarget.constData(), encodedTemporary.constData()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        // rename swaps the new link over any existing one in a single step. On failure the
        // temporary link is removed so no stray entry is left behind.
        if (::rename(encodedTemporary.constData(), encodedPath.constData()) != 0) {
            ::unlink(encodedTemporary.constData());
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

// what() reads "notWritable: " followed by the folder, or just "noBundledBinary".
CommandLineTool::InstallError::InstallError(Kind kind, const QString& folder)
    : std::runtime_error(kind == Kind::notWritable ? ("notWritable: " + folder.toStdString()) : "noBundledBinary")
    , m_kind(kind)
    , m_folder(folder)
{
}

CommandLineTool::InstallError CommandLineTool::InstallError::notWritable(const QString& folder)
{
    return InstallError(Kind::notWritable, folder);
}

CommandLineTool::InstallError CommandLineTool::InstallError::noBundledBinary()
{
    return InstallError(Kind::noBundledBinary, QString());
}

const QString CommandLineTool::systemLinkDirectory = QStringLiteral("/usr/local/bin");
const QString CommandLineTool::systemLinkPath = QStringLiteral("/usr/local/bin/tesmerin");

QString CommandLineTool::userLinkDirectory(const QString& home)
{
    return PathUtil::appending(home, QStringLiteral(".local/bin"));
}

QString CommandLineTool::userLinkPath(const QString& home)
{
    return userLinkDirectory(home) + QLatin1Char('/') + toolName;
}

QStringList CommandLineTool::defaultLinkDirectories(const QString& home)
{
    return { systemLinkDirectory, userLinkDirectory(home) };
}

bool CommandLineTool::defaultFileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

std::optional<QString> CommandLineTool::defaultResolveInLoginShell()
{
    return LoginShellPath::resolve(toolName, 3.0);
}

CommandLineTool::CommandLineTool(std::optional<QString> bundledBinaryPath, QStringList linkDirectories,
    FileExists fileExists, ResolveInLoginShell resolveInLoginShell)
    : bundledBinaryPath(std::move(bundledBinaryPath))
    , linkDirectories(std::move(linkDirectories))
    , fileExists(std::move(fileExists))
    , resolveInLoginShell(std::move(resolveInLoginShell))
{
}

QStringList CommandLineTool::linkPaths() const
{
    QStringList paths;
    for (const QString& folder : linkDirectories) {
        paths.append(PathUtil::appending(folder, toolName));
    }
    return paths;
}

// The first existing path wins, so with the default folders a system link is preferred over one in
// ~/.local/bin. Each call asks fileExists again, which means invocation() rechecks the file system
// every time it is used.
std::optional<QString> CommandLineTool::linkedPath() const
{
    for (const QString& path : linkPaths()) {
        if (fileExists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

QString CommandLineTool::invocation() const
{
    if (!isLinked() && bundledBinaryPath) {
        return ShellQuote::word(*bundledBinaryPath);
    }
    return toolName;
}

QString CommandLineTool::shellCommand(const QString& shortName) const
{
    return invocation() + QStringLiteral(" shell ") + ShellQuote::word(shortName);
}

QString CommandLineTool::bundledShellCommand(
    const QString& shortName, const std::optional<QString>& workingDirectory) const
{
    // Unlike shellCommand(), this always names the bundled tool when there is one, whether or not
    // a link exists. --cd is added only when a working folder is given.
    QString command = (bundledBinaryPath ? ShellQuote::word(*bundledBinaryPath) : toolName) + QStringLiteral(" shell ")
        + ShellQuote::word(shortName);
    if (workingDirectory) {
        command += QStringLiteral(" --cd ") + ShellQuote::word(*workingDirectory);
    }
    return command;
}

std::optional<QString> CommandLineTool::manualInstallCommand() const
{
    if (!bundledBinaryPath) {
        return std::nullopt;
    }
    // The command always targets /usr/local/bin, whatever linkDirectories holds. ln -sf replaces
    // any existing entry of that name.
    return QStringLiteral("sudo mkdir -p /usr/local/bin && sudo ln -sf ") + ShellQuote::word(*bundledBinaryPath)
        + QStringLiteral(" /usr/local/bin/tesmerin");
}

QString CommandLineTool::pathExportCommand(const QString& linkPath, const QString& home)
{
    QString folder = PathUtil::deletingLastComponent(linkPath);
    QString prefix;
    // The trailing slash keeps the home folder itself, and names such as "/Users/ab" under home
    // "/Users/a", from being rewritten. For example, "/Users/a/.local/bin" becomes the prefix
    // "$HOME" plus the folder "/.local/bin".
    if (folder.startsWith(home + QLatin1Char('/'))) {
        prefix = QStringLiteral("$HOME");
        folder = folder.mid(home.size());
    }
    // Characters that double quotes would still interpret are kept literal by an apostrophe-quoted insert.
    static const QString interpreted = QStringLiteral("$`\"\\!");
    const bool needsQuoting = std::any_of(folder.cbegin(), folder.cend(),
        [](QChar c) { return interpreted.contains(c) || c.category() == QChar::Other_Control; });
    if (needsQuoting) {
        // The leading double quote closes the surrounding double-quoted PATH value and the
        // trailing one reopens it, so the quoted folder sits between them.
        folder = QLatin1Char('"') + ShellQuote::word(folder) + QLatin1Char('"');
    }
    const QString line = QStringLiteral("export PATH=\"") + prefix + folder + QStringLiteral(":$PATH\"");
    // echo of some shells (zsh, dash) interprets backslashes; printf '%s' writes the line as it is.
    const QString writer
        = line.contains(QLatin1Char('\\')) ? QStringLiteral("printf '%s\\n' ") : QStringLiteral("echo ");
    // The finished line is quoted once more as a single word, so the shell that runs this command
    // appends it to ~/.zshrc unchanged.
    return writer + ShellQuote::word(line) + QStringLiteral(" >> ~/.zshrc");
}

QString CommandLineTool::InstallResult::pathExportCommand(const QString& home) const
{
    return CommandLineTool::pathExportCommand(path, home);
}

CommandLineTool::InstallResult CommandLineTool::install() const
{
    if (!bundledBinaryPath) {
        throw InstallError::noBundledBinary();
    }
    // A folder that cannot be created, is not writable, or holds a file or folder named "tesmerin"
    // is skipped. The first folder that takes the link ends the search.
    for (const QString& folder : linkDirectories) {
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
            continue;
        }
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
            continue;
        }
        const QString linkPath = PathUtil::appending(folder, toolName);
        if (!placeLink(*bundledBinaryPath, linkPath)) {
            continue;
        }
        return InstallResult{ linkPath, resolveInLoginShell() };
    }
    // The error names the last folder tried, or the user's link folder when the list is empty.
    throw InstallError::notWritable(linkDirectories.isEmpty() ? userLinkDirectory() : linkDirectories.last());
}

std::optional<CommandLineTool::InstallResult> CommandLineTool::currentInstallation() const
{
    const std::optional<QString> path = linkedPath();
    if (!path) {
        return std::nullopt;
    }
    // Reports an existing link in the same form as install() does, resolution included, without
    // writing anything.
    return InstallResult{ *path, resolveInLoginShell() };
}

} // namespace tesmerin
