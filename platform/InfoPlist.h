#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace tesmerin::InfoPlist {

// The top-level dictionary of a property-list file (XML or binary), or why there is none.
class Dictionary {
public:
    enum class Status {
        ok,
        unreadable, // missing, not a regular file, larger than maximumSize, or a read error
        unparsable, // read, but not a property list
        notADictionary, // a property list whose top level is something else
    };

    // A property list is a few kilobytes; a larger file is not read into memory.
    static constexpr qint64 maximumSize = 16 * 1024 * 1024;

    // Reads `path` at once; a named pipe or device there never blocks the caller.
    explicit Dictionary(const QString& path);

    Status status() const { return m_status; }

    // The string stored under `key`; nothing when the value is absent or not a string, or status() is not ok.
    std::optional<QString> string(const char* key) const;

private:
    Status m_status = Status::unreadable;
    std::shared_ptr<void> m_root;
};

// The string stored under `key` in the top-level dictionary of a property-list file; nothing when the file cannot
// be read or parsed, or the value is absent or not a string.
std::optional<QString> string(const QString& path, const char* key);

} // namespace tesmerin::InfoPlist
