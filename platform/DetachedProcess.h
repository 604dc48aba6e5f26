#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin::DetachedProcess {

// Starts a program (first entry; looked up on PATH when it holds no "/") with the remaining entries as its
// arguments, detached: in a session of its own, not a child of this process, standard streams on the null device.
// Does not wait for it. Returns nothing when the program was executed, else the reason it could not be started.
std::optional<QString> start(const QStringList& arguments);

} // namespace tesmerin::DetachedProcess
