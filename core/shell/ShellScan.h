#pragma once

#include "core/shell/ShellConfiguration.h"
#include "core/util/Environment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tesmerin {

// Finds what the shell settings can offer on this machine: installed shells, existing startup files, the files
// those load, and program folders inside the home folder. Every file-system access goes through the given
// functions, whose defaults use the real file system. Nothing here fails: what cannot be read is skipped.
namespace ShellScan {

using PathTest = std::function<bool(const QString&)>;
using FileReader = std::function<std::optional<QString>(const QString&)>;

struct InstalledShell {
    QString path;
    ShellDefinition definition;

    const QString& id() const { return path; }
    // "<display name> — <path>".
    QString label() const;

    bool operator==(const InstalledShell&) const = default;
};

struct ToolDirectory {
    QString path;
    QStringList companions;

    const QString& id() const { return path; }
    // The folder followed by its companions.
    QStringList allPaths() const;

    bool operator==(const ToolDirectory&) const = default;
};

// Default tests and reader: an executable file; anything that exists; an existing folder; a file read as UTF-8
// (nothing when it cannot be read or is not valid UTF-8).
bool isExecutableFile(const QString& path);
bool fileExists(const QString& path);
bool directoryExists(const QString& path);
std::optional<QString> readText(const QString& path);

// SHELL first (when set), then the paths of the shell list; each executable path once, with its definition.
QList<InstalledShell> installedShells(const ShellConfiguration& configuration, const std::optional<QString>& etcShells,
    const Environment& environment = processEnvironment(), const PathTest& isExecutable = isExecutableFile);

// The definition's startup files that exist in the home folder, written as the definition writes them.
QStringList startupFiles(const ShellDefinition& definition, const QString& homeDirectory,
    const PathTest& fileExists = ShellScan::fileExists);

// Absolute paths of the existing files that the given files load with "source" or ".", each once, in order of
// first discovery. One level deep: found files are not read in turn.
QStringList referencedFiles(const QStringList& files, const QString& homeDirectory,
    const FileReader& contentsOfFile = readText, const PathTest& fileExists = ShellScan::fileExists);

// The PATH entries that lie strictly inside the home folder and exist as folders, standardised, each once.
QList<ToolDirectory> toolDirectories(
    const QString& path, const QString& homeDirectory, const PathTest& directoryExists = ShellScan::directoryExists);

// For a ".../bin" folder whose parent lies strictly inside the home folder: the parent's existing "lib",
// "libexec" and "share" folders, in that order.
QStringList companions(const QString& directory, const QString& homeDirectory,
    const PathTest& directoryExists = ShellScan::directoryExists);

// One line of shell text without its trailing comment: a "#" at the start of the line or after a blank or tab
// begins a comment; any other "#" (as in "${#x}") is kept.
QString withoutComment(const QString& line);

} // namespace ShellScan

} // namespace tesmerin
