#pragma once

#include "core/launcher/Launcher.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tesmerin {

// Errors of the launcher store that are not plain file-system errors. what() is the German text.
class LauncherStoreError : public std::runtime_error {
public:
    enum class Kind { notFound, duplicateShortName };

    static LauncherStoreError notFound(const QString& key);
    static LauncherStoreError duplicateShortName(const QString& shortName,
                                                 const std::optional<QString>& conflictingName = std::nullopt);

    Kind kind() const { return m_kind; }
    // The key that matched nothing, or the short name in conflict.
    const QString& value() const { return m_value; }
    const std::optional<QString>& conflictingName() const { return m_name; }

    // Same case and same key or short name; the conflicting launcher's name is not compared.
    bool operator==(const LauncherStoreError& other) const
    {
        return m_kind == other.m_kind && m_value == other.m_value;
    }

private:
    LauncherStoreError(Kind kind, const QString& value, const std::optional<QString>& name, const QString& text);

    Kind m_kind;
    QString m_value;
    std::optional<QString> m_name;
};

// The folder of launcher files, one "<UUID>.json" per launcher. It keeps no launchers in memory: every operation
// reads the folder again. Copies share the list of files the last reading skipped. Use from one thread at a time.
class LauncherStore {
public:
    // With a folder, that folder is used as it is. Without one, the default folder below the home's
    // "Library/Application Support/Tesmerin" is used, and an older "Quennel" support folder (or the given legacy
    // folder) is first moved to "Tesmerin" when that does not exist yet. Creates no folder.
    explicit LauncherStore(const std::optional<QString>& directory = std::nullopt,
                           const std::optional<QString>& legacySupportDirectory = std::nullopt);

    const QString& directory() const { return m_directory; }

    // File names the last listing could not read or decode, in ascending order.
    QStringList skippedFiles() const { return m_skipped->files; }

    // All readable launchers, ordered by name (localised, ignoring case; equal names in file-name order).
    // Throws FileSystemError when the folder exists but cannot be read.
    std::vector<Launcher> list() const;

    // The launcher whose id (either case), else short name (exact), else name (ignoring case) equals the key.
    std::optional<Launcher> get(const QString& key) const;

    // Adds, or replaces the launcher with the same id. Throws LauncherStoreError::duplicateShortName when another
    // launcher already answers to the short name, and FileSystemError when writing fails.
    void add(const Launcher& launcher) const;

    // Removes the launcher the key finds (the file it was read from). Throws LauncherStoreError::notFound.
    void remove(const QString& key) const;

    static QString defaultDirectory(const QString& home);

private:
    struct Entry {
        QString fileName;
        Launcher launcher;
    };
    struct SkippedBox {
        QStringList files;
    };

    std::vector<Entry> entries() const;
    std::optional<Entry> find(const QString& key) const;
    static void migrateLegacySupportFolder(const QString& supportFolder, const QString& legacyFolder);

    QString m_directory;
    std::shared_ptr<SkippedBox> m_skipped = std::make_shared<SkippedBox>();
};

} // namespace tesmerin
