#pragma once

#include "core/sandbox/AppBundle.h"

#include <QString>

namespace tesmerin {

// Does an application start its shells through the setuid program /usr/bin/login? Such a program cannot start
// shells inside a sandbox. Answers are kept per executable path for the life of the process.
struct LoginShellCheck {
    static inline const QString loginPath = QStringLiteral("/usr/bin/login");
    // Larger executables are not read at all.
    static constexpr qint64 maximumScannedSize = qint64(1) << 29;

    // Whether the file at `binaryPath` contains the bytes of loginPath anywhere; false when it cannot be read,
    // is empty or is larger than maximumScannedSize. Callable from any thread.
    static bool usesLoginBinary(const QString& binaryPath);
    static bool usesLoginBinary(const AppBundle& app) { return usesLoginBinary(app.binaryPath()); }

private:
    static bool scanFile(const QString& path);
};

} // namespace tesmerin
