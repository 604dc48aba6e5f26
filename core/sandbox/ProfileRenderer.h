#pragma once

#include <QString>
#include <QStringList>

namespace tesmerin {

// Renders a SandboxProfile into the text of a sandbox profile (rules applied last-match-wins).
struct ProfileRenderer {
    // Folders that stay writable for every sandboxed program. On Linux the executor reads "/private/tmp" as
    // "/tmp" and "/private/var" as "/var".
    static inline const QStringList temporaryWritePaths{
        QStringLiteral("/tmp"), QStringLiteral("/private/tmp"), QStringLiteral("/private/var/tmp"),
        QStringLiteral("/private/var/folders"), QStringLiteral("/dev")};
    // The one temporary path left out when shared temporary writes are off.
    static inline const QString sharedTemporaryPath = QStringLiteral("/private/var/folders");
    // Unix-domain sockets that stay reachable although connections to socket paths are denied.
    static inline const QStringList allowedUnixSockets{QStringLiteral("/private/var/run/mDNSResponder"),
                                                       QStringLiteral("/private/var/run/syslog")};
};

} // namespace tesmerin
