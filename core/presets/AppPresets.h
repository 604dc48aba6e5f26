#pragma once

#include "core/launcher/NetworkPolicy.h"
#include "core/util/FileExists.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tesmerin {

// A known application: where it is usually installed, the folders it must write to keep its settings under the
// sandbox, and a German one-line description.
struct AppPreset {
    QString name;
    // Lower-case, unique in the table; the preset's identity.
    QString slug;
    // Absolute paths in order of preference.
    QStringList appPathCandidates;
    // May begin with "~" for the home folder.
    QStringList writePaths;
    QStringList readPaths;
    NetworkPolicy networkPolicy = NetworkPolicy::unrestricted;
    QString description;

    // A copy with "~" and "~/…" in the write and read paths replaced by the home folder, used as given.
    AppPreset expanded(const QString& homeDirectory) const;

    // The first candidate that exists, or nothing.
    std::optional<QString> installedAppPath(const FileExists& fileExists = fileExistsOnDisk) const;

    bool operator==(const AppPreset&) const = default;
};

namespace AppPresets {

// The fixed table of known applications, built once on first use.
const std::vector<AppPreset>& all();

// The preset one of whose candidates has the same file name stem as the path (case-sensitive; the folder does
// not matter), or nothing.
std::optional<AppPreset> findForAppPath(const QString& appPath);

// The preset whose slug equals the lower-cased argument, or nothing.
std::optional<AppPreset> findBySlug(const QString& slug);

} // namespace AppPresets

} // namespace tesmerin
