#pragma once

#include "core/launcher/LauncherStore.h"

#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace tesmerin {

class LauncherStarter;

// The request to start one launcher from the command line ("--run-launcher <launcher id>"), as a Dock starter
// makes it.
struct HeadlessRequest {
    // The option occurs among the arguments.
    bool requested = false;
    // The launcher id that follows the option, when it is a UUID in its standard text form (either case).
    std::optional<QUuid> id;

    // Reads the full argument list (program path first): the first element that is exactly "--run-launcher" and
    // the element after it; later elements and later occurrences are ignored.
    static HeadlessRequest parse(const QStringList& arguments);

    bool operator==(const HeadlessRequest&) const = default;
};

// Writes one line (a line feed is added) to standard error, UTF-8 encoded.
void writeStandardErrorLine(const QString& line);

// The command-line start, run before any window exists. Without the option it does nothing and returns nothing:
// the normal launch goes on. Otherwise it starts the launcher from `store` under the sandbox (through `starter`,
// without its in-progress, running-instance or App Sandbox checks), or opens its sandboxed shell in the terminal,
// reports problems through `writeError` with the prefix "tesmerin: ", and returns the exit code: 0 when the start
// happened or the user cancelled the working-folder question, 1 when the id is missing or invalid, the launcher
// is not found or the start failed.
std::optional<int> runLauncherFromCommandLine(const QStringList& arguments, LauncherStarter& starter,
    const LauncherStore& store = LauncherStore(),
    const std::function<void(const QString&)>& writeError = writeStandardErrorLine);

} // namespace tesmerin
