#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin::PathUtil {

// The current user's home folder ($HOME, else the password database), without a trailing slash.
QString currentHome();

// Path standardisation: expands a leading "~" or "~/" against `home`, collapses doubled slashes and "."
// components, removes a trailing slash, resolves ".." in absolute paths (textually; ".." at the root stays at
// the root), and drops a leading "/private" when the shorter path exists. Relative paths keep their "..".
// The empty path stays empty.
QString standardize(const QString& path, const QString& home = currentHome());

// Resolves symbolic links in every existing component of an absolute path (after tilde expansion against
// `home`) and standardises the result; components that do not exist are kept as they are. A relative path is
// only standardised.
QString resolveSymlinks(const QString& path, const QString& home = currentHome());

// realpath(3): the canonical absolute path of an existing entry, or nothing when it cannot be resolved.
// Invalid UTF-8 in the result is repaired.
std::optional<QString> realpath(const QString& path);

// realpath(3) with a walk-up fallback for paths that do not exist (yet): the deepest ancestor that resolves is
// resolved and the remaining components are appended unchanged. A relative path that resolves nowhere comes back
// unchanged; an absolute one as "/" followed by its components below the root.
QString realpathOrAncestor(const QString& path);

// The path split into components; an absolute path has "/" as its first component. Empty components (doubled
// or trailing slashes) are dropped.
QStringList components(const QString& path);

// Joins components as produced by components().
QString join(const QStringList& components);

// The last component, ignoring a trailing slash ("/" for the root, "" for the empty path).
QString lastComponent(const QString& path);

// The path without its last component, ignoring a trailing slash ("/" stays "/", "a" becomes "").
QString deletingLastComponent(const QString& path);

// Appends one component with exactly one slash between.
QString appending(const QString& path, const QString& component);

// The last component without its extension (text after the last dot, if the dot is not the first character).
QString deletingExtension(const QString& name);

// Tilde rule used throughout the library: "~" becomes `home`, "~/rest" becomes `home` + "/rest", any other
// path (also "~user/...") stays unchanged. `home` is used as given.
QString expandTilde(const QString& path, const QString& home);

// The tilde rule above followed by standardize(): the form in which launcher paths are compared.
QString expandAndStandardize(const QString& path, const QString& home);

// "~" becomes `home`, "~/rest" becomes `home` + "/rest" without further standardisation, any other path is
// standardised. Used where a home-relative path keeps its written tail (trailing slash included).
QString expandOrStandardize(const QString& path, const QString& home);

// True when `path` equals `root` or lies below it at a component boundary; "/" contains every absolute path.
// Pure string test: neither argument is expanded or standardised.
bool isPathUnder(const QString& path, const QString& root);

// True when anything is at the path, a symbolic link included (dangling or not): the link itself counts.
bool entryExists(const QString& path);

// True when a name taken from outside can be appended to a folder as exactly one entry: not empty, not "." or
// "..", no "/", and no control or format character.
bool isPlainComponent(const QString& name);

// The path with the home folder written as "~": `home` itself becomes "~", a path below it "~/rest".
QString abbreviate(const QString& path, const QString& home);

// The Linux spelling of a path that names a system folder through "/private" ("/private/tmp/x" becomes
// "/tmp/x", likewise for "/private/var" and "/private/etc"); any other path is returned unchanged.
QString hostSpelling(const QString& path);

} // namespace tesmerin::PathUtil
