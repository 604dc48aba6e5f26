/*
 * listFor() filters one fresh list() call by exact bundle identifier, moving matching entries out
 * of that temporary.
 */
#include "platform/RunningApps.h"

namespace tesmerin {

std::vector<RunningApp> RunningApps::listFor(const QString& bundleIdentifier)
{
    std::vector<RunningApp> matching;
    for (RunningApp& app : list()) {
        if (app.bundleIdentifier == bundleIdentifier) {
            matching.push_back(std::move(app));
        }
    }
    return matching;
}

} // namespace tesmerin
