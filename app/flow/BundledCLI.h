#pragma once

#include <QString>

#include <optional>

namespace tesmerin {

// The command-line tool shipped inside the application bundle.
struct BundledCLI {
    // "<bundle>/Contents/Helpers/tesmerin" when an executable file is there, else nothing. Looked up on every call.
    static std::optional<QString> binaryPath(const QString& bundlePath = runningBundlePath());

    // The bundle folder of the running application ("….app" two levels above its executable's folder).
    static QString runningBundlePath();
};

} // namespace tesmerin
