#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin {

// One startup file of a shell kind: where the user keeps it, and under which name (relative to a relocated
// configuration folder) a bridge to it is generated. No sandbox name: the file is never bridged.
struct ShellStartupFile {
    QString source;
    std::optional<QString> sandboxName;

    const QString& id() const { return source; }

    // JSON form: "source" required, "sandboxName" optional and left out when absent. Throws Json::DecodeError.
    static ShellStartupFile fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const ShellStartupFile&) const = default;
};

// One kind of interactive shell: how its executable is recognised, how it is started, which startup files it
// reads, which variables move its configuration folder and where it keeps its history.
struct ShellDefinition {
    QString slug;
    QString displayName;
    QStringList executableNames;
    QStringList loginArguments;
    QStringList interactiveArguments;
    QList<ShellStartupFile> startupFiles;
    QStringList configDirectoryVariables;
    QString sourceCommand;
    std::optional<QString> historyFileVariable;
    std::optional<QString> historyFileName;

    const QString& id() const { return slug; }

    // Only a shell whose configuration folder can be moved can run with a folder (and history) of its own.
    bool supportsSandboxConfiguration() const { return !configDirectoryVariables.isEmpty(); }

    // The login arguments when `login` is true, else the interactive ones.
    const QStringList& arguments(bool login) const { return login ? loginArguments : interactiveArguments; }

    // The ten kinds the system knows, in a fixed order.
    static const QList<ShellDefinition>& builtIn();

    // The generated definition for an executable that no table names ("custom:<file name>").
    static ShellDefinition unknown(const QString& executablePath);

    // The first definition listing the executable's file name (exact, case-sensitive), else unknown().
    static ShellDefinition matching(const QString& executablePath, const QList<ShellDefinition>& definitions);

    // JSON form with the field names as keys; the two history fields are optional and left out when absent,
    // all others are required. Throws Json::DecodeError.
    static ShellDefinition fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const ShellDefinition&) const = default;
};

} // namespace tesmerin
