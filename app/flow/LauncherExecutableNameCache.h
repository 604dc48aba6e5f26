#pragma once

#include "core/launcher/Launcher.h"

#include <QString>

namespace tesmerin {

// Each launcher's executable name, inspected once per application path for the life of the process and never
// invalidated. Main thread only.
struct LauncherExecutableNameCache {
    // The bundle's executable name; when the bundle cannot be inspected, the last component of the application
    // path without its extension ("Example.app" gives "Example"). Either is remembered under the application path.
    static QString name(const Launcher& launcher);
};

} // namespace tesmerin
