#pragma once

#include "core/shell/ShellConfiguration.h"
#include "core/util/PathUtil.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tesmerin {

// The shell configuration file ("shell.json" in the support folder).
struct ShellConfigurationStore {
    QString file;

    // Store for the given file; without one, the default file below `home`.
    explicit ShellConfigurationStore(
        const std::optional<QString>& file = std::nullopt, const QString& home = PathUtil::currentHome());

    static QString defaultFile(const QString& home);

    // The stored configuration; a missing, unreadable or undecodable file gives the default configuration.
    // Never fails and never touches the file.
    ShellConfiguration load() const;

    // Writes the configuration (pretty-printed, sorted keys) atomically, creating the folder first. A file that is
    // there but cannot be read or decoded is first moved aside as "<name>.unreadable-<UTC time stamp>" (at `now`),
    // so the user's own definitions in it are never lost. Throws FileSystemError; on any failure the previous
    // file stays as it was.
    void save(const ShellConfiguration& configuration, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    bool operator==(const ShellConfigurationStore&) const = default;
};

} // namespace tesmerin
