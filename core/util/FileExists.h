#pragma once

#include <QString>

#include <functional>

namespace tesmerin {

// An existence test on a path, passed into operations that look at the file system so tests can answer it.
using FileExists = std::function<bool(const QString& path)>;

// The file system's answer: something exists at the path, following links (a dangling link does not count).
bool fileExistsOnDisk(const QString& path);

} // namespace tesmerin
