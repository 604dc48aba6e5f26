#pragma once

#include "core/util/PathUtil.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tesmerin {

// The command-line tool inside the application bundle: where a link named "tesmerin" to it may lie, whether one
// exists, the command lines that open a sandboxed shell through it, and making the link.
struct CommandLineTool {
    using FileExists = std::function<bool(const QString& path)>;
    using ResolveInLoginShell = std::function<std::optional<QString>()>;

    struct InstallResult {
        QString path;
        std::optional<QString> resolvedCommand;

        bool worksInTerminal() const { return resolvedCommand.has_value(); }
        QString pathExportCommand(const QString& home = PathUtil::currentHome()) const;
        bool operator==(const InstallResult&) const = default;
    };

    // No link could be made (the payload is the last folder tried), or the bundle has no tool to link. The
    // screens show the manual install command instead of a text of this error.
    class InstallError : public std::runtime_error {
    public:
        enum class Kind { notWritable, noBundledBinary };
        static InstallError notWritable(const QString& folder);
        static InstallError noBundledBinary();

        Kind kind() const { return m_kind; }
        const QString& folder() const { return m_folder; }
        bool operator==(const InstallError& other) const
        {
            return m_kind == other.m_kind && m_folder == other.m_folder;
        }

    private:
        InstallError(Kind kind, const QString& folder);
        Kind m_kind;
        QString m_folder;
    };

    static const QString systemLinkDirectory;
    static const QString systemLinkPath;
    static QString userLinkDirectory(const QString& home = PathUtil::currentHome());
    static QString userLinkPath(const QString& home = PathUtil::currentHome());
    static QStringList defaultLinkDirectories(const QString& home = PathUtil::currentHome());
    static bool defaultFileExists(const QString& path);
    static std::optional<QString> defaultResolveInLoginShell();

    explicit CommandLineTool(std::optional<QString> bundledBinaryPath,
        QStringList linkDirectories = defaultLinkDirectories(), FileExists fileExists = &defaultFileExists,
        ResolveInLoginShell resolveInLoginShell = &defaultResolveInLoginShell);

    std::optional<QString> bundledBinaryPath;
    QStringList linkDirectories;
    FileExists fileExists;
    ResolveInLoginShell resolveInLoginShell;

    QStringList linkPaths() const;
    std::optional<QString> linkedPath() const;
    bool isLinked() const { return linkedPath().has_value(); }
    // "tesmerin" when linked, else the quoted path of the bundled tool, else "tesmerin".
    QString invocation() const;

    // Every word taken from outside (tool path, short name, folder) is quoted so the shell reads it literally.
    QString shellCommand(const QString& shortName) const;
    QString bundledShellCommand(const QString& shortName, const std::optional<QString>& workingDirectory) const;
    std::optional<QString> manualInstallCommand() const;
    // A line that appends the link's folder to PATH in ~/.zshrc; a folder below `home` is written via $HOME.
    static QString pathExportCommand(const QString& linkPath, const QString& home = PathUtil::currentHome());

    // Links the tool into the first link folder that takes it. Only a symbolic link is ever replaced (atomically);
    // a file or folder of that name makes the attempt move on. Throws InstallError.
    InstallResult install() const;
    std::optional<InstallResult> currentInstallation() const;
};

} // namespace tesmerin
