/*
 * Handles a process started with --run-launcher: parse finds the option and its id,
 * runLauncherFromCommandLine turns the request into an exit code, and startHeadless looks the
 * launcher up and either starts it under the sandbox or opens its sandboxed shell. Every problem
 * goes to the writeError callback rather than to a dialog.
 */
#include "app/flow/CommandLineStart.h"

#include "app/flow/LauncherStarter.h"
#include "core/util/Uuid.h"

#include <cstdio>

namespace tesmerin {

namespace {

const QString kOption = QStringLiteral("--run-launcher");
const QString kPrefix = QStringLiteral("tesmerin: ");

// The launcher with that id started, or false after its failure was reported.
bool startHeadless(const QUuid& id, LauncherStarter& starter, const LauncherStore& store,
    const std::function<void(const QString&)>& writeError)
{
    // The store is queried by the id's text form, which also appears in the not-found message.
    const QString idText = Uuid::toString(id);
    try {
        const std::optional<Launcher> launcher = store.get(idText);
        if (!launcher) {
            writeError(kPrefix + QStringLiteral("Launcher nicht gefunden: ") + idText);
            return false;
        }
        const AppBundle app = starter.inspect(*launcher);
        // Unlike LauncherStarter::start, no in-progress, running or refusal checks happen before
        // this start.
        if (starter.refusal(app) != ProtectedStart::Refusal::startsShellViaLogin) {
            // An App-Sandboxed application is started under the sandbox all the same.
            starter.startSandboxed(app, *launcher);
            return true;
        }
        const std::optional<LauncherStarter::ReadyLauncher> ready
            = starter.askForWorkingDirectoryIfNeeded(*launcher, [&](const Launcher& changed) {
                  // A failed save is only reported; the shell still opens with the chosen folder
                  // and the exit code stays 0.
                  try {
                      store.add(changed);
                  } catch (const std::exception& error) {
                      writeError(kPrefix + QStringLiteral("Arbeitsordner nicht gespeichert: ")
                          + QString::fromUtf8(error.what()));
                  }
              });
        // No value means the user cancelled or the folder was rejected; both still end with exit
        // code 0.
        if (ready) {
            starter.openSandboxedShell(ready->launcher, app, ready->chosenDirectory);
        }
        return true;
    } catch (const std::exception& error) {
        writeError(kPrefix + QStringLiteral("Start fehlgeschlagen: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace

HeadlessRequest HeadlessRequest::parse(const QStringList& arguments)
{
    // indexOf compares whole elements, so a form such as "--run-launcher=<id>" is not recognised.
    const qsizetype option = arguments.indexOf(kOption);
    if (option < 0) {
        return {};
    }
    // With the option as the last argument, e.g. {"tesmerin", "--run-launcher"} (index 1, size 2),
    // the request is made but has no id, which becomes exit code 1.
    if (option + 1 >= arguments.size()) {
        return { true, std::nullopt };
    }
    return { true, Uuid::parse(arguments.at(option + 1)) };
}

void writeStandardErrorLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    // Flushed at once so the line appears even when the process exits right afterwards.
    std::fflush(stderr);
}

std::optional<int> runLauncherFromCommandLine(const QStringList& arguments, LauncherStarter& starter,
    const LauncherStore& store, const std::function<void(const QString&)>& writeError)
{
    const HeadlessRequest request = HeadlessRequest::parse(arguments);
    if (!request.requested) {
        return std::nullopt;
    }
    if (!request.id) {
        writeError(kPrefix + QStringLiteral("--run-launcher erwartet eine gültige UUID"));
        return 1;
    }
    return startHeadless(*request.id, starter, store, writeError) ? 0 : 1;
}

} // namespace tesmerin
