#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin::LoginShellPath {

// The user's login shell: SHELL when set and not empty, else "/bin/zsh".
QString defaultShell();

// Runs `command` in `shell` (started with `arguments`, then the command as its last argument) and returns its
// standard output, trimmed; nothing on a start failure, a non-zero exit, empty output or when `timeout` seconds
// pass. The shell runs in a process group of its own that is killed once the shell has ended or the deadline has
// come, whichever is first, and reading stops at the deadline even when a process it left behind still holds the
// output pipe.
std::optional<QString> run(
    const QString& command, const QStringList& arguments, double timeout, const QString& shell = defaultShell());

// Where the login shell finds `name` ("command -v").
std::optional<QString> resolve(const QString& name, double timeout, const QString& shell = defaultShell());

// The login shell's PATH: asked of an interactive login shell, and of a plain login shell only when the first
// answers nothing. The value is read after the last marker line, past anything the start-up files print.
std::optional<QString> environmentPath(double timeout, const QString& shell = defaultShell());

} // namespace tesmerin::LoginShellPath
