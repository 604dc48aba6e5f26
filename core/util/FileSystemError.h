#pragma once

#include <QString>

#include <stdexcept>

namespace tesmerin {

// A failure of the file system (reading, writing, creating, moving or deleting), with the path concerned and the
// system's reason. Operations that "pass the file-system error on" throw this.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& path, const QString& reason);

    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

    // Builds the error from an errno value, with the system's text for it as the reason.
    static FileSystemError fromErrno(const QString& path, int error);

private:
    QString m_path;
    QString m_reason;
};

} // namespace tesmerin
