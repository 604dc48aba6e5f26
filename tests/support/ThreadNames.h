#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

namespace tesmerin::test {

// The names of this process's threads as the kernel keeps them (at most 15 bytes each).
inline QStringList threadNames()
{
    QStringList names;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly)) {
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
    }
    return names;
}

} // namespace tesmerin::test
