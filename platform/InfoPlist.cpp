/*
 * Reads a property-list file under a size cap, parses it with libplist and keeps the tree through
 * a shared pointer whose deleter is plist_free. Dictionary records a status, and string() answers
 * only when that status is ok. The free string() builds a fresh Dictionary, and so rereads the
 * file, on each call.
 */
#include "platform/InfoPlist.h"

#include <QFile>

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tesmerin::InfoPlist {

namespace {

// The whole regular file at `path`, or nothing when it is not one, is too large or cannot be read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumSize)
{
    // O_NONBLOCK keeps open() on a named pipe from waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<QByteArray> result;
    struct stat info { };
    // fstat on the open descriptor checks the very file that is then read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumSize) {
        QByteArray data;
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Size is checked again while reading, since the file may grow after fstat; overflow
            // or a read error leaves result empty.
            if (got < 0 || data.size() + got > maximumSize) {
                break;
            }
            if (got == 0) {
                // Only end of file sets a result.
                result = data;
                break;
            }
            data.append(buffer, got);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

Dictionary::Dictionary(const QString& path)
{
    const std::optional<QByteArray> data = readRegularFile(path, maximumSize);
    if (!data) {
        return;
    }
    plist_t root = nullptr;
    // Empty data is not parsed, so it ends as unparsable.
    if (!data->isEmpty()) {
        plist_from_memory(data->constData(), uint32_t(data->size()), &root);
    }
    if (root == nullptr) {
        m_status = Status::unparsable;
        return;
    }
    // Copies of a Dictionary share the tree; plist_free runs when the last copy goes.
    m_root = std::shared_ptr<void>(root, plist_free);
    m_status = plist_get_node_type(root) == PLIST_DICT ? Status::ok : Status::notADictionary;
}

std::optional<QString> Dictionary::string(const char* key) const
{
    if (m_status != Status::ok) {
        return std::nullopt;
    }
    const plist_t item = plist_dict_get_item(m_root.get(), key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
        return std::nullopt;
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    return text == nullptr ? QString() : QString::fromUtf8(text, qsizetype(length));
}

std::optional<QString> string(const QString& path, const char* key)
{
    return Dictionary(path).string(key);
}

} // namespace tesmerin::InfoPlist
