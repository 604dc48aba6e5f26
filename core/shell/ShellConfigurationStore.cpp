/*
 * Reads and writes the shell configuration as a JSON file at one path. Loading goes through
 * read(), which turns any open, read or decode failure into an empty result, so load() falls back
 * to a default configuration. Saving first creates the folder and encodes the configuration. If a
 * file is present but read() rejects it, that file is renamed aside under a time-stamped name
 * before the atomic write, so an undecodable file is kept rather than overwritten.
 */
#include "core/shell/ShellConfigurationStore.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace tesmerin {

namespace {

std::optional<ShellConfiguration> read(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = in.readAll();
    // A read error after a successful open counts as unreadable rather than as an empty file.
    if (in.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    try {
        return ShellConfiguration::fromJson(Json::parseObject(bytes));
    } catch (const Json::DecodeError&) {
        return std::nullopt;
    }
}

bool isPresent(const QString& path)
{
    const QFileInfo info(path);
    // A dangling symbolic link fails QFileInfo::exists, yet its name is taken; testing isSymLink
    // as well keeps moveAside from choosing that name, where rename would replace the link.
    return info.exists() || info.isSymLink();
}

// Moves an unreadable configuration file out of the way under a name no other file has.
void moveAside(const QString& path, const QDateTime& now)
{
    const QString stem
        = path + QStringLiteral(".unreadable-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = stem;
    // The first free name wins: the stem itself, then the stem with "-2", then "-3" and so on.
    for (int attempt = 2; isPresent(target); ++attempt) {
        target = stem + QStringLiteral("-") + QString::number(attempt);
    }
    // std::rename reports failure through errno, which is read straight away before any other call
    // can change it.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        throw FileSystemError::fromErrno(path, errno);
    }
}

} // namespace

ShellConfigurationStore::ShellConfigurationStore(const std::optional<QString>& file, const QString& home)
    : file(file ? *file : defaultFile(home))
{
}

QString ShellConfigurationStore::defaultFile(const QString& home)
{
    return PathUtil::appending(home, QStringLiteral("Library/Application Support/Tesmerin/shell.json"));
}

ShellConfiguration ShellConfigurationStore::load() const
{
    return read(file).value_or(ShellConfiguration{});
}

void ShellConfigurationStore::save(const ShellConfiguration& configuration, const QDateTime& now) const
{
    const QString folder = PathUtil::deletingLastComponent(file);
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        throw FileSystemError(folder, QStringLiteral("the folder cannot be created"));
    }
    const QByteArray bytes = Json::write(configuration.toJson(), Json::Style::Pretty);
    // The new bytes are encoded before anything is moved, so an encoding failure leaves the old
    // file untouched; a file that read() accepts is simply replaced.
    if (isPresent(file) && !read(file)) {
        moveAside(file, now);
    }
    AtomicFile::write(file, bytes);
}

} // namespace tesmerin
