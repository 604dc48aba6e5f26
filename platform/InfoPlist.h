#pragma once

#include <QString>

#include <optional>

namespace tesmerin::InfoPlist {

// The string stored under `key` in the top-level dictionary of a property-list file (XML or binary); nothing when
// the file cannot be read or parsed, or the value is absent or not a string.
std::optional<QString> string(const QString& path, const char* key);

} // namespace tesmerin::InfoPlist
