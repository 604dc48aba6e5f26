#pragma once

#include "core/launcher/NetworkPolicy.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tesmerin {

// What a sandbox allows: paths readable, paths also writable, the network policy, and paths hidden altogether.
struct SandboxProfile {
    QStringList readPaths;
    QStringList writePaths;
    NetworkPolicy networkPolicy = NetworkPolicy::unrestricted;
    QStringList blockedPaths;

    // Hidden from every launcher's application, before the launcher's own blocked paths.
    static inline const QStringList defaultBlockedPaths{QStringLiteral("~/.ssh"), QStringLiteral("~/.gnupg"),
                                                        QStringLiteral("~/Library/Keychains"),
                                                        QStringLiteral("~/.aws"), QStringLiteral("~/.config/gcloud")};

    // Can the application see the path at all? Blocked wins; grants make paths visible; outside the home folder
    // everything else is visible, inside it nothing else is.
    bool isPathVisible(const QString& path, const QString& homeDirectory) const;

    // Can the application write the path? The most specific grant decides (a tie goes to writing). Outside the
    // home folder, a path under no grant is writable only inside the renderer's temporary write paths, as the
    // rendered profile denies every other write.
    bool isPathWritable(const QString& path, const QString& homeDirectory) const;

    // Containment at component boundaries, on the strings as given; "/" contains every absolute path.
    static bool isPathUnder(const QString& path, const QString& root);

    // The JSON form with exactly the four field names (all required when reading; throws Json::DecodeError).
    QJsonObject toJson() const;
    static SandboxProfile fromJson(const QJsonObject& object);

    bool operator==(const SandboxProfile&) const = default;
};

} // namespace tesmerin
