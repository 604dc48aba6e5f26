#pragma once

#include "core/launcher/SandboxProfile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin {

// Renders a SandboxProfile into the text of a sandbox profile (rules applied last-match-wins).
struct ProfileRenderer {
    // Folders that stay writable for every sandboxed program. On Linux the executor reads "/private/tmp" as
    // "/tmp" and "/private/var" as "/var".
    static inline const QStringList temporaryWritePaths{ QStringLiteral("/tmp"), QStringLiteral("/private/tmp"),
        QStringLiteral("/private/var/tmp"), QStringLiteral("/private/var/folders"), QStringLiteral("/dev") };
    // The one temporary path left out when shared temporary writes are off.
    static inline const QString sharedTemporaryPath = QStringLiteral("/private/var/folders");
    // Unix-domain sockets that stay reachable although connections to socket paths are denied.
    static inline const QStringList allowedUnixSockets{ QStringLiteral("/private/var/run/mDNSResponder"),
        QStringLiteral("/private/var/run/syslog") };

    // The whole profile text: one rule per line, each ended by a line feed. `homeDirectory` is absolute; the
    // profile's paths and `protectedPaths` are absolute or home-relative ("~", "~/…"). Consults the file system
    // (symbolic links, existence, folder or file) but never fails.
    QString render(const SandboxProfile& profile, const QString& homeDirectory, std::optional<int> proxyPort,
        const QStringList& protectedPaths, bool sharedTemporaryWrites) const;

    // The spellings under which a granted path gets its rules: the standardised expanded path, followed by the
    // path with symbolic links resolved when that differs.
    static QStringList expandAll(const QString& path, const QString& home);

    // realpath(3), falling back to the deepest ancestor that resolves for paths that do not exist yet.
    static QString resolveRealPath(const QString& path);

    // The folders above the given paths, below "/", whose metadata must stay readable so that paths inside the
    // otherwise unreadable home folder can be reached. Only paths below `home` contribute. Sorted by depth, then
    // by code point.
    static QStringList ancestors(const QStringList& paths, const QString& home);

    // A path as the profile language writes it: in double quotes, backslashes doubled, double quotes escaped.
    static QString quoted(const QString& path);
};

} // namespace tesmerin
