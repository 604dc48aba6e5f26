#pragma once

#include <QMap>
#include <QString>

namespace tesmerin {

// Environment variables by name, as operations take them (the process's own by default).
using Environment = QMap<QString, QString>;

// The environment of the running process.
Environment processEnvironment();

} // namespace tesmerin
