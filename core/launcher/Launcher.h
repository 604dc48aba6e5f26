#pragma once

#include "core/launcher/NetworkPolicy.h"
#include "core/launcher/SandboxProfile.h"
#include "core/shell/ShellSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tesmerin {

// The user's standing decision about one application: which bundle, what it may read and write, what stays
// invisible, and whether it may use the network. Paths are kept exactly as entered ("~", "~/…" or absolute).
struct Launcher {
    QUuid id;
    QString name;
    QString shortName;
    QString appPath;
    QStringList readPaths;
    QStringList writePaths;
    QStringList blockedPaths;
    NetworkPolicy networkPolicy = NetworkPolicy::unrestricted;
    std::optional<QStringList> allowedDomains;
    std::optional<ShellSettings> shell;
    QDateTime createdAt;

    // Builds a launcher; without a short name the slug of the name is used (an empty short name is kept).
    static Launcher make(const QUuid& id, const QString& name, const std::optional<QString>& shortName,
                         const QString& appPath, const QStringList& readPaths, const QStringList& writePaths,
                         const QStringList& blockedPaths, NetworkPolicy networkPolicy,
                         const std::optional<QStringList>& allowedDomains, const std::optional<ShellSettings>& shell,
                         const QDateTime& createdAt);

    // The sandbox profile: the launcher's grants and network policy, with the default blocked paths first.
    SandboxProfile profile() const;

    // Lower-cases the name and keeps runs of letters, marks and digits, joined by single dashes.
    static QString slugify(const QString& name);

    // The on-disk JSON form. fromJson throws Json::DecodeError for a missing required key, a wrong type, an id
    // that is not a UUID, an unknown network policy or a date that is not whole-second UTC with "Z".
    QJsonObject toJson() const;
    static Launcher fromJson(const QJsonObject& object);
    QByteArray encoded() const;
    static Launcher decode(const QByteArray& bytes);

    bool operator==(const Launcher&) const = default;
};

} // namespace tesmerin
