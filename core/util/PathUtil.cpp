/*
 * POSIX path helpers that work mostly on text, with a few filesystem queries: existence tests,
 * readlink, realpath(3) and lstat. components() and join() give the split form that
 * lastComponent(), deletingLastComponent() and the link walk in resolveSymlinks() build on.
 * standardize() is the textual normaliser that resolveSymlinks() and the tilde helpers end with;
 * it touches the filesystem only to decide whether a "/private" prefix may be dropped. No state is
 * shared beyond one function-local constant.
 */
#include "core/util/PathUtil.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace tesmerin::PathUtil {

namespace {

bool exists(const QString& path)
{
    // QFileInfo::exists follows links, so a dangling link reads as missing; the isSymLink test
    // counts the link itself.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString dropPrivatePrefix(const QString& path)
{
    static const QString prefix = QStringLiteral("/private");
    // The required slash leaves "/private" itself and "/privatex" alone; "/private/tmp/a" becomes
    // "/tmp/a" only when "/tmp/a" exists.
    if (path.startsWith(prefix + "/")) {
        const QString shorter = path.mid(prefix.size());
        if (exists(shorter)) {
            return shorter;
        }
    }
    return path;
}

} // namespace

QString currentHome()
{
    QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    if (home.isEmpty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = QString::fromLocal8Bit(entry->pw_dir);
        }
    }
    // The size check keeps a lone "/", so a root home stays "/"; "/home/u//" becomes "/home/u".
    while (home.size() > 1 && home.endsWith('/')) {
        home.chop(1);
    }
    return home;
}

QStringList components(const QString& path)
{
    QStringList result;
    // The split drops empty parts, so the "/" marker is what keeps "/a//b/" (["/", "a", "b"])
    // apart from "a/b" (["a", "b"]).
    if (path.startsWith('/')) {
        result << QStringLiteral("/");
    }
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        result << part;
    }
    return result;
}

QString join(const QStringList& parts)
{
    if (parts.isEmpty()) {
        return {};
    }
    // A plain join of ["/", "a"] would give "//a".
    if (parts.first() == "/") {
        return "/" + parts.mid(1).join('/');
    }
    return parts.join('/');
}

QString standardize(const QString& path, const QString& home)
{
    if (path.isEmpty()) {
        return path;
    }
    const QString expanded = expandTilde(path, home);
    const bool absolute = expanded.startsWith('/');
    QStringList out;
    for (const QString& part : expanded.split('/', Qt::SkipEmptyParts)) {
        if (part == ".") {
            continue;
        }
        // In an absolute path ".." never climbs above the root: "/../a" gives "/a".
        if (part == ".." && absolute) {
            if (!out.isEmpty()) {
                out.removeLast();
            }
            continue;
        }
        // A relative ".." cancels only a real name before it: "a/../.." gives "..", and "../../b"
        // keeps both "..".
        if (part == ".." && !out.isEmpty() && out.last() != "..") {
            out.removeLast();
            continue;
        }
        out << part;
    }
    QString result = (absolute ? QStringLiteral("/") : QString()) + out.join('/');
    // A relative path whose parts all cancel, such as "a/..", comes back as "." rather than empty.
    if (result.isEmpty()) {
        result = QStringLiteral(".");
    }
    return absolute ? dropPrivatePrefix(result) : result;
}

QString resolveSymlinks(const QString& path, const QString& home)
{
    const QString expanded = expandTilde(path, home);
    if (!expanded.startsWith('/')) {
        return standardize(expanded, home);
    }
    QStringList pending = components(expanded).mid(1);
    QString resolved = QStringLiteral("/");
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // ".." acts on the already resolved prefix, so it climbs from the link's target: with
            // /a/l pointing to /x/y, "/a/l/.." gives "/x".
            resolved = deletingLastComponent(resolved);
            continue;
        }
        const QString candidate = appending(resolved, part);
        const QFileInfo info(candidate);
        // The hop counter stops a link cycle; after 64 expansions, further links stay as literal
        // names.
        if (info.isSymLink() && hops < 64) {
            ++hops;
            const QByteArray raw = QFile::encodeName(candidate);
            char buffer[PATH_MAX + 1] = {};
            const ssize_t length = ::readlink(raw.constData(), buffer, PATH_MAX);
            // A link that cannot be read is kept as a plain name.
            if (length <= 0) {
                resolved = candidate;
                continue;
            }
            const QString link = QFile::decodeName(QByteArray(buffer, int(length)));
            QStringList linkParts = components(link);
            // A relative target is read against the folder holding the link, since resolved does
            // not yet include the link name: /a/l pointing to ../b leads to "/b".
            if (link.startsWith('/')) {
                resolved = QStringLiteral("/");
                linkParts.removeFirst();
            }
            // The target's parts go in front, so they and any links inside them are resolved
            // before the rest of the path.
            pending = linkParts + pending;
            continue;
        }
        resolved = candidate;
    }
    return standardize(resolved, home);
}

std::optional<QString> realpath(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray raw = QFile::encodeName(path);
    // realpath(3) with a null buffer allocates a result of the right size: no fixed buffer can be overrun.
    std::unique_ptr<char, decltype(&std::free)> result(::realpath(raw.constData(), nullptr), &std::free);
    if (!result) {
        return std::nullopt;
    }
    return QString::fromUtf8(result.get());
}

QString realpathOrAncestor(const QString& path)
{
    if (const auto direct = realpath(path)) {
        return *direct;
    }
    // Walk-up example: for "/a/b/c" where only "/a" exists and resolves to "/r/a", "/a/b" fails,
    // tail becomes "b/c", and the result is "/r/a/b/c".
    QString parent = deletingLastComponent(path);
    QString tail = lastComponent(path);
    if (parent != "/") {
        while (!parent.isEmpty() && parent != path) {
            if (const auto resolved = realpath(parent)) {
                return *resolved + "/" + tail;
            }
            const QString next = deletingLastComponent(parent);
            if (next == parent) {
                break;
            }
            tail = lastComponent(parent) + "/" + tail;
            parent = next;
            // The root itself is never passed to realpath: "/x/y" with nothing existing comes back
            // as "/x/y".
            if (parent == "/") {
                break;
            }
        }
    }
    if (!path.startsWith('/')) {
        return path;
    }
    return "/" + tail;
}

QString lastComponent(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    const QStringList parts = components(path);
    return parts.isEmpty() ? QString() : parts.last();
}

QString deletingLastComponent(const QString& path)
{
    QStringList parts = components(path);
    if (parts.isEmpty()) {
        return {};
    }
    // A single name has no parent, so it gives "".
    if (parts.size() == 1) {
        return parts.first() == "/" ? QStringLiteral("/") : QString();
    }
    parts.removeLast();
    return join(parts);
}

QString appending(const QString& path, const QString& component)
{
    if (path.isEmpty()) {
        return component;
    }
    QString base = path;
    // Keeping a lone "/" makes appending to the root give "/x", not "//x".
    while (base.size() > 1 && base.endsWith('/')) {
        base.chop(1);
    }
    QString tail = component;
    while (tail.startsWith('/')) {
        tail.remove(0, 1);
    }
    return base.endsWith('/') ? base + tail : base + "/" + tail;
}

QString deletingExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // Requiring dot > 0 keeps ".profile" whole; "a.tar.gz" gives "a.tar".
    return dot > 0 ? name.left(dot) : name;
}

QString expandTilde(const QString& path, const QString& home)
{
    if (path == "~") {
        return home;
    }
    if (path.startsWith("~/")) {
        return home + path.mid(1);
    }
    return path;
}

QString expandAndStandardize(const QString& path, const QString& home)
{
    return standardize(expandTilde(path, home), home);
}

QString expandOrStandardize(const QString& path, const QString& home)
{
    // The written tail is kept: "~/a/" gives home + "/a/", trailing slash included.
    if (path == "~" || path.startsWith("~/")) {
        return expandTilde(path, home);
    }
    return standardize(path, home);
}

bool isPathUnder(const QString& path, const QString& root)
{
    // Root is a special case because root + "/" would be "//".
    if (root == "/") {
        return path.startsWith('/');
    }
    if (path == root) {
        return true;
    }
    // The slash keeps "/ab" from counting as under "/a".
    return path.startsWith(root + "/");
}

bool entryExists(const QString& path)
{
    struct stat entry {};
    // lstat does not follow a final link, so a dangling link counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

bool isPlainComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == QLatin1Char('/') || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

QString abbreviate(const QString& path, const QString& home)
{
    // Without a known home nothing is below it; an empty prefix would otherwise match every path.
    if (home.isEmpty()) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    if (path.startsWith(home + "/")) {
        return "~" + path.mid(home.size());
    }
    return path;
}

QString hostSpelling(const QString& path)
{
    // Each prefix must match whole or be followed by a slash, so "/private/tmpx" is left
    // unchanged.
    for (const char* prefix : {"/private/tmp", "/private/var", "/private/etc"}) {
        const QString p = QString::fromLatin1(prefix);
        if (path == p || path.startsWith(p + "/")) {
            // sizeof includes the terminating NUL, so this cuts the 8 characters of "/private":
            // "/private/tmp/x" becomes "/tmp/x".
            return path.mid(int(sizeof("/private")) - 1);
        }
    }
    return path;
}

} // namespace tesmerin::PathUtil
