#pragma once

#include "core/launcher/SandboxProfile.h"
#include "core/shell/ShellDefinition.h"
#include "core/shell/ShellSettings.h"
#include "core/util/Environment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tesmerin {

// Turns a launcher's sandbox profile and the shell settings into a runnable sandboxed shell: program and
// arguments, working folder, the profile widened by what the shell needs, its environment, the startup-file
// bridges to generate and notes for the user. Nothing here writes to disk or starts a process; every fact about
// the outside world is passed in.
namespace ShellSession {

using PathTest = std::function<bool(const QString&)>;
using PathResolver = std::function<QString(const QString&)>;

// A small startup file to write into the session's configuration folder.
struct GeneratedFile {
    QString path;
    QString contents;

    bool operator==(const GeneratedFile&) const = default;
};

// What a shell needs to run a tool: a folder to add to the read grants (when the profile hides it) and the value
// for PATH.
struct ToolAccess {
    std::optional<QString> readGrant;
    QString path;

    bool operator==(const ToolAccess&) const = default;
};

struct Plan {
    QString shellPath;
    QStringList arguments;
    SandboxProfile profile;
    std::optional<QString> workingDirectory;
    Environment environment;
    QList<GeneratedFile> generatedFiles;
    std::optional<QString> configurationDirectory;
    QStringList notes;

    bool operator==(const Plan&) const = default;
};

// Why a shell session cannot be planned. what() is the German text for the user.
class PlanError : public std::runtime_error {
public:
    enum class Kind {
        noVisibleWorkingDirectory,
        workingDirectoryMissing,
        workingDirectoryTooBroad,
        workingDirectoryBlocked,
        invalidSessionKey,
    };

    static PlanError noVisibleWorkingDirectory(const QString& path, const QStringList& granted);
    static PlanError workingDirectoryMissing(const QString& path);
    static PlanError workingDirectoryTooBroad(const QString& path);
    static PlanError workingDirectoryBlocked(const QString& path, const QString& blocked);
    // The session key would not name exactly one folder below the configuration root.
    static PlanError invalidSessionKey(const QString& key);

    Kind kind() const { return m_kind; }
    // The path concerned (the key for invalidSessionKey).
    const QString& path() const { return m_path; }
    const QStringList& granted() const { return m_granted; }
    const QString& blocked() const { return m_blocked; }
    QString description() const { return QString::fromStdString(what()); }

    bool operator==(const PlanError& other) const
    {
        return m_kind == other.m_kind && m_path == other.m_path && m_granted == other.m_granted
            && m_blocked == other.m_blocked;
    }

private:
    PlanError(Kind kind, const QString& path, const QStringList& granted, const QString& blocked, const QString& text);

    Kind m_kind;
    QString m_path;
    QStringList m_granted;
    QString m_blocked;
};

// The settings' shell when set, else SHELL, else "/bin/zsh".
QString resolveShellPath(const ShellSettings& settings, const Environment& environment = processEnvironment());

// The path exists and is a folder (a link to a folder counts).
bool directoryExists(const QString& path);

// The canonical path with every link resolved; the path unchanged when it cannot be resolved.
QString realPath(const QString& path);

// "~" for the home folder, "~/rest" below it, any other path unchanged.
QString abbreviate(const QString& path, const QString& home);

// The profile's read then write grants, home-expanded, each once.
QStringList grantedDirectories(const SandboxProfile& profile, const QString& home);

// How the shell reaches a tool: its folder goes first on PATH (unless PATH has it) and is granted for reading
// when the profile hides it. Nothing for no tool, or for a tool directly in "/".
std::optional<ToolAccess> toolAccess(const std::optional<QString>& toolPath, const SandboxProfile& profile,
    const QString& homeDirectory, const QString& basePATH);

// "Schreibbar: …" and, when there are read-only grants, "Nur lesbar: …", each listing at most `limit` entries.
QStringList grantLines(const SandboxProfile& profile, const QString& homeDirectory, int limit);

// May the shell get write access to this folder? Refuses the home folder and everything above it, and any folder
// under a blocked path (or under the resolved target of a blocked link). Throws PlanError.
void validateWorkspaceGrant(const QString& path, const SandboxProfile& profile, const QString& homeDirectory,
    const PathResolver& realPath = ShellSession::realPath);

// Where an application started from a launcher begins when no working folder is set: the first granted writable
// folder that exists, is visible, not blocked and not a configuration folder. Nothing when a folder is set.
std::optional<QString> startDirectoryForAppLaunch(const ShellSettings& settings, const SandboxProfile& profile,
    const QString& homeDirectory, const PathTest& isDirectory = directoryExists,
    const PathResolver& realPath = ShellSession::realPath);

// True when no working folder is set and startDirectoryForAppLaunch finds none.
bool appLaunchNeedsWorkingDirectory(const ShellSettings& settings, const SandboxProfile& profile,
    const QString& homeDirectory, const PathTest& isDirectory = directoryExists,
    const PathResolver& realPath = ShellSession::realPath);

// The session plan. `key` names the session's configuration folder below `shellConfigurationRoot` and must be
// one plain folder name. Throws PlanError.
Plan plan(const ShellSettings& settings, const ShellDefinition& definition, const QString& shellPath,
    const SandboxProfile& profile, const QString& key, const QString& currentDirectory, const QString& homeDirectory,
    const QString& shellConfigurationRoot, const std::optional<QString>& toolPath, const QString& basePATH,
    const QStringList& referencedStartupFiles, const PathTest& isDirectory = directoryExists,
    const PathResolver& realPath = ShellSession::realPath);

} // namespace ShellSession

} // namespace tesmerin
