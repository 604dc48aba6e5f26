/*
 * Splits an ad hoc path list by the read-only suffix; for example, "src:ro" goes to read as "src",
 * and "lib" goes to write.
 */
#include "core/project/AdHocPaths.h"

namespace tesmerin::AdHocPaths {

Split split(const QStringList& paths)
{
    Split result;
    for (const QString& path : paths) {
        if (path.endsWith(readOnlySuffix)) {
            result.read << path.chopped(readOnlySuffix.size());
        } else {
            result.write << path;
        }
    }
    return result;
}

} // namespace tesmerin::AdHocPaths
