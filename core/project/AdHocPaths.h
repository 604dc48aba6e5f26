#pragma once

#include <QString>
#include <QStringList>

namespace tesmerin::AdHocPaths {

// Marks an entry of an ad hoc path list as read-only.
inline const QString readOnlySuffix = QStringLiteral(":ro");

struct Split {
    QStringList read;
    QStringList write;

    bool operator==(const Split&) const = default;
};

// Entries ending in ":ro" (case-sensitive) go to `read` without that one suffix; all others go to `write`
// unchanged. Order is kept.
Split split(const QStringList& paths);

} // namespace tesmerin::AdHocPaths
