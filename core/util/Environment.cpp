/*
 * Copies the running process's environment from QProcessEnvironment into a QMap ordered by name,
 * one entry per variable.
 */
#include "core/util/Environment.h"

#include <QProcessEnvironment>

namespace tesmerin {

Environment processEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& name : system.keys()) {
        environment.insert(name, system.value(name));
    }
    return environment;
}

} // namespace tesmerin
