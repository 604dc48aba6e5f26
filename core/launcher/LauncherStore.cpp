/*
 * Keeps each launcher as one JSON file in a single folder and rereads that folder on every query.
 * entries() is the read path: names ending in ".json" are sorted, read and decoded, failures go
 * into the shared skipped list instead of being thrown, and the result is ordered by launcher
 * name. find() resolves a key by id, then short name, then name, and get, add and remove build on
 * it. add writes the canonical "<UUID>.json" and then deletes other files with that id, while
 * remove deletes every file carrying the found id.
 */
#include "core/launcher/LauncherStore.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/PathUtil.h"
#include "core/util/Uuid.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tesmerin {

namespace {

const QString kSupportSubfolder = QStringLiteral("Library/Application Support");

QStringList folderEntries(const QString& directory)
{
    // Failing to open the folder throws with opendir's errno.
    DIR* dir = ::opendir(QFile::encodeName(directory).constData());
    if (dir == nullptr) {
        throw FileSystemError::fromErrno(directory, errno);
    }
    QStringList names;
    // readdir() tells its end from a failure only through errno, which the loop body may also set.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            names << name;
        }
    }
    // Captured before closedir can change it; a non-zero value means readdir failed, and the names
    // gathered so far are discarded by the throw.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        throw FileSystemError::fromErrno(directory, error);
    }
    return names;
}

QString fileNameFor(const QUuid& id)
{
    return Uuid::toString(id) + QStringLiteral(".json");
}

} // namespace

LauncherStoreError::LauncherStoreError(Kind kind, const QString& value, const std::optional<QString>& name,
                                       const QString& text)
    : std::runtime_error(text.toStdString())
    , m_kind(kind)
    , m_value(value)
    , m_name(name)
{
}

LauncherStoreError LauncherStoreError::notFound(const QString& key)
{
    return LauncherStoreError(Kind::notFound, key, std::nullopt, QStringLiteral("Launcher nicht gefunden: ") + key);
}

LauncherStoreError LauncherStoreError::duplicateShortName(const QString& shortName,
                                                          const std::optional<QString>& conflictingName)
{
    // When the clashing launcher matched by its name rather than its short name, the message names
    // that launcher; otherwise only the short name appears.
    const QString text = conflictingName
        ? QStringLiteral("Ein Launcher namens „%1“ existiert bereits (Kurzname „%2“).").arg(*conflictingName, shortName)
        : QStringLiteral("Ein Launcher mit dem Kurznamen „%1“ existiert bereits.").arg(shortName);
    return LauncherStoreError(Kind::duplicateShortName, shortName, conflictingName, text);
}

LauncherStore::LauncherStore(const std::optional<QString>& directory,
                             const std::optional<QString>& legacySupportDirectory)
{
    if (directory) {
        m_directory = *directory;
        return;
    }
    const QString home = PathUtil::currentHome();
    const QString support = PathUtil::appending(home, kSupportSubfolder);
    // The default folder is set before migrating and lies inside the folder the legacy one is
    // moved to, so a successful rename brings the older launchers along.
    m_directory = defaultDirectory(home);
    migrateLegacySupportFolder(PathUtil::appending(support, QStringLiteral("Tesmerin")),
                               legacySupportDirectory.value_or(PathUtil::appending(support, QStringLiteral("Quennel"))));
}

QString LauncherStore::defaultDirectory(const QString& home)
{
    return PathUtil::appending(home, kSupportSubfolder + QStringLiteral("/Tesmerin/launchers"));
}

void LauncherStore::migrateLegacySupportFolder(const QString& supportFolder, const QString& legacyFolder)
{
    // Runs only when the target is absent and the legacy folder exists, so an existing target is
    // never replaced.
    if (PathUtil::entryExists(supportFolder) || !PathUtil::entryExists(legacyFolder)) {
        return;
    }
    // A failed move is not an error: the store simply starts without the older launchers.
    std::rename(QFile::encodeName(legacyFolder).constData(), QFile::encodeName(supportFolder).constData());
}

std::vector<LauncherStore::Entry> LauncherStore::entries() const
{
    if (!PathUtil::entryExists(m_directory)) {
        return {};
    }
    QStringList names;
    for (const QString& name : folderEntries(m_directory)) {
        if (name.endsWith(QLatin1String(".json"))) {
            names << name;
        }
    }
    // Sorting file names first makes the later stable sort keep file-name order among launchers
    // with equal names, and fixes which duplicate find() meets first.
    std::sort(names.begin(), names.end());

    std::vector<Entry> result;
    QStringList skipped;
    for (const QString& name : names) {
        QFile file(PathUtil::appending(m_directory, name));
        // A ".json" name that is not a regular file, or cannot be opened, is skipped like an
        // undecodable one, so no read error escapes.
        if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
            skipped << name;
            continue;
        }
        try {
            result.push_back(Entry{name, Launcher::decode(file.readAll())});
        } catch (const std::exception&) {
            skipped << name;
        }
    }
    // Assigned through the pointer, so this const method can update it; each listing replaces the
    // whole list, which is why find, add and remove also reset it.
    m_skipped->files = skipped;

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(), [&](const Entry& a, const Entry& b) {
        return collator.compare(a.launcher.name, b.launcher.name) < 0;
    });
    return result;
}

std::vector<Launcher> LauncherStore::list() const
{
    std::vector<Launcher> launchers;
    for (Entry& entry : entries()) {
        launchers.push_back(std::move(entry.launcher));
    }
    return launchers;
}

std::optional<LauncherStore::Entry> LauncherStore::find(const QString& key) const
{
    const std::vector<Entry> all = entries();
    // Only a key that parses as a UUID is tried as an id; each pass takes the first match in name
    // order, so with two files holding one id the earlier-sorted one wins.
    if (const auto id = Uuid::parse(key)) {
        for (const Entry& entry : all) {
            if (entry.launcher.id == *id) {
                return entry;
            }
        }
    }
    for (const Entry& entry : all) {
        if (entry.launcher.shortName == key) {
            return entry;
        }
    }
    for (const Entry& entry : all) {
        if (entry.launcher.name.compare(key, Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<Launcher> LauncherStore::get(const QString& key) const
{
    if (auto entry = find(key)) {
        return std::move(entry->launcher);
    }
    return std::nullopt;
}

void LauncherStore::add(const Launcher& launcher) const
{
    const QString& shortName = launcher.shortName;
    // The short name is looked up like any key, so a launcher whose id or name equals it also
    // counts, while the same id is a replacement. E.g. an existing "Mail" (short name "mail-2")
    // and a new "Mail" with "mail": the old one matches by name, so the error names "Mail".
    if (const auto existing = get(shortName); existing && existing->id != launcher.id) {
        std::optional<QString> conflictingName;
        if (existing->name.compare(launcher.name, Qt::CaseInsensitive) == 0 && existing->shortName != shortName) {
            conflictingName = existing->name;
        }
        throw LauncherStoreError::duplicateShortName(shortName, conflictingName);
    }
    if (!QDir().mkpath(m_directory)) {
        throw FileSystemError(m_directory, QStringLiteral("the folder cannot be created"));
    }
    const QString canonicalName = fileNameFor(launcher.id);
    // The canonical file is written first; only after that succeeds are other files with this id
    // deleted, so a failed write leaves the old copies in place.
    AtomicFile::write(PathUtil::appending(m_directory, canonicalName), launcher.encoded());

    // A launcher read from a file of another name (copied by hand, say) now lives in its canonical file only.
    for (const Entry& entry : entries()) {
        if (entry.launcher.id == launcher.id && entry.fileName != canonicalName) {
            QFile::remove(PathUtil::appending(m_directory, entry.fileName));
        }
    }
}

void LauncherStore::remove(const QString& key) const
{
    const auto found = find(key);
    if (!found) {
        throw LauncherStoreError::notFound(key);
    }
    // Every file of this launcher goes: the one it was read from, and any other file holding the same id.
    QStringList files{found->fileName};
    for (const Entry& entry : entries()) {
        if (entry.launcher.id == found->launcher.id && !files.contains(entry.fileName)) {
            files << entry.fileName;
        }
    }
    for (const QString& name : files) {
        const QString path = PathUtil::appending(m_directory, name);
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            throw FileSystemError::fromErrno(path, errno);
        }
    }
}

} // namespace tesmerin
