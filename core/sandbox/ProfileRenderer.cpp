/*
 * Builds the sandbox profile text line by line from a SandboxProfile. Every granted or protected
 * path is expanded from "~" and listed under its standardised and its symlink-resolved spelling.
 * Because the last matching rule wins, the order of the rules matters. A broad base comes first:
 * allow everything, deny all writes, then deny the home folder. Grants follow, and denials for
 * read-only, protected and blocked paths come after them so that they override the grants. The
 * anonymous helpers build single rules; the static members can also be used on their own.
 */
#include "core/sandbox/ProfileRenderer.h"

#include "core/util/PathUtil.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace tesmerin {

namespace {

// The filter word of a path rule: a plain file is named exactly, a folder (or a path that does not exist yet)
// with everything below it.
QString kind(const QString& path)
{
    const QFileInfo info(path);
    // A missing path gets subpath, so a folder created there later is covered as a whole. An
    // existing symbolic link is judged by its target.
    return info.exists() && !info.isDir() ? QStringLiteral("literal") : QStringLiteral("subpath");
}

QString pathRule(const QString& head, const QString& path)
{
    // Example: head "(allow file-read*" and the existing file /a/b give (allow file-read* (literal
    // "/a/b")). The head carries the opening parenthesis, and this line adds both closing ones.
    return head + " (" + kind(path) + " " + ProfileRenderer::quoted(path) + "))";
}

QStringList expandEach(const QStringList& paths, const QString& home)
{
    QStringList result;
    for (const QString& path : paths) {
        result << ProfileRenderer::expandAll(path, home);
    }
    return result;
}

bool startsBelow(const QString& path, const QString& folder)
{
    // The added slash keeps /a/bc from counting as below /a/b, and a path is never below itself.
    return path != folder && path.startsWith(folder + "/");
}

bool lessByCodePoint(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    // Compares by code point rather than by QString's UTF-16 units, which order characters outside
    // the basic plane differently.
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

QString ProfileRenderer::quoted(const QString& path)
{
    QString escaped = path;
    // Backslashes are doubled before quotes are escaped; the reverse order would also double the
    // backslash added before each quote.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return "\"" + escaped + "\"";
}

QString ProfileRenderer::resolveRealPath(const QString& path)
{
    return PathUtil::realpathOrAncestor(path);
}

QStringList ProfileRenderer::expandAll(const QString& path, const QString& home)
{
    const QString expanded = PathUtil::expandTilde(path, home);
    const QString resolved = resolveRealPath(expanded);
    const QString standardized = PathUtil::standardize(expanded, home);
    // Both spellings get rules only when they differ, so a process reaching the path through a
    // link or directly is matched either way.
    if (standardized != resolved) {
        return { standardized, resolved };
    }
    return { resolved };
}

QStringList ProfileRenderer::ancestors(const QStringList& paths, const QString& home)
{
    std::set<QString> found;
    for (const QString& path : paths) {
        const QString resolved = resolveRealPath(PathUtil::expandTilde(path, home));
        // Only paths inside the home folder need their parents opened, because render() denies the
        // home folder as a whole.
        if (!resolved.startsWith(home + "/")) {
            continue;
        }
        const QStringList parts = PathUtil::components(resolved);
        // count runs from 2 up to one less than the number of components. The shortest prefix and
        // the full path itself are therefore never added.
        for (qsizetype count = 2; count < parts.size(); ++count) {
            found.insert(PathUtil::join(parts.mid(0, count)));
        }
    }
    QStringList sorted(found.begin(), found.end());
    // Shallower folders come first; the std::set has already dropped duplicates.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        const qsizetype depthA = PathUtil::components(a).size();
        const qsizetype depthB = PathUtil::components(b).size();
        if (depthA != depthB) {
            return depthA < depthB;
        }
        return lessByCodePoint(a, b);
    });
    return sorted;
}

QString ProfileRenderer::render(const SandboxProfile& profile, const QString& homeDirectory,
    std::optional<int> proxyPort, const QStringList& protectedPaths, bool sharedTemporaryWrites) const
{
    // The home folder is resolved first so that the home denial and every home-relative path use
    // the same spelling.
    const QString home = PathUtil::resolveSymlinks(homeDirectory, homeDirectory);

    const QStringList readList = expandEach(profile.readPaths, home);
    const QStringList writeList = expandEach(profile.writePaths, home);
    QStringList readOnlyList;
    for (const QString& path : readList) {
        // A path that is also granted for writing is not read-only, because its write grant covers
        // reading as well.
        if (!writeList.contains(path)) {
            readOnlyList << path;
        }
    }
    const QStringList protectedList = expandEach(protectedPaths, home);
    QStringList denyWriteList = readOnlyList;
    for (const QString& path : protectedList) {
        // Protected paths already in the read-only list are not added twice.
        if (!readOnlyList.contains(path)) {
            denyWriteList << path;
        }
    }
    const QStringList blockedList = expandEach(profile.blockedPaths, home);

    // Inside a protected path only its "shells" folder may be granted for writing again.
    const auto reallowable = [&](const QString& w) {
        const bool insideProtected = std::any_of(
            protectedList.begin(), protectedList.end(), [&](const QString& d) { return startsBelow(w, d); });
        if (!insideProtected) {
            return true;
        }
        return std::any_of(
            protectedList.begin(), protectedList.end(), [&](const QString& e) { return w.startsWith(e + "/shells/"); });
    };

    QStringList rules;
    rules << QStringLiteral("(version 1)") << QStringLiteral("(allow default)")
          << QStringLiteral("(deny file-write* (subpath \"/\"))");
    for (const QString& path : temporaryWritePaths) {
        // Example: with sharedTemporaryWrites false, /private/var/folders gets no write grant
        // while the other temporary paths keep theirs.
        if (path == sharedTemporaryPath && !sharedTemporaryWrites) {
            continue;
        }
        rules << "(allow file-write* (subpath " + quoted(path) + "))";
    }
    rules << QStringLiteral("(deny lsopen)")
          << QStringLiteral("(deny mach-lookup (global-name-regex #\"^com\\.apple\\.siri\"))")
          << QStringLiteral("(deny signal)") << QStringLiteral("(allow signal (target same-sandbox))")
          << QStringLiteral("(deny network-outbound (regex #\"^/\"))");
    for (const QString& socket : allowedUnixSockets) {
        rules << "(allow network-outbound (literal " + quoted(socket) + "))";
    }
    rules << QStringLiteral("(allow network-outbound (subpath \"/private/tmp\"))");
    // The home denial comes after the temporary grants; the grants below reopen only the listed
    // paths inside home.
    rules << "(deny file-read* (subpath " + quoted(home) + "))";
    rules << "(deny file-write* (subpath " + quoted(home) + "))";
    // Each folder above a granted path inside home gets its metadata opened, so the granted path
    // can be looked up through them.
    for (const QString& ancestor : ancestors(readList + writeList, home)) {
        rules << "(allow file-read-metadata (literal " + quoted(ancestor) + "))";
    }
    rules << "(allow file-read-data (literal " + quoted(home + "/.CFUserTextEncoding") + "))";
    for (const QString& path : readOnlyList) {
        rules << pathRule(QStringLiteral("(allow file-read*"), path);
    }
    for (const QString& path : writeList) {
        rules << pathRule(QStringLiteral("(allow file-read* file-write*"), path);
        // Sockets inside a writable path may be connected to as well.
        rules << "(allow network-outbound (subpath " + quoted(path) + "))";
    }
    const QString launchdPattern = QStringLiteral("(regex #\"^/private/var/run/com\\.apple\\.launchd\\.\"))");
    // These denials follow the grants, so a granted path matching these patterns stays closed.
    rules << "(deny file-read* file-write* " + launchdPattern;
    rules << "(deny network-outbound " + launchdPattern;
    const QString multiplexerPattern = QStringLiteral("(regex #\"^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/"
                                                      "(\\.screen|zellij[^/]*|nvim\\.[^/]+|emacs[0-9]+))(/|$)\"))");
    // Socket folders of tmux, screen, zellij, nvim and emacs are closed to reading, writing and
    // connecting, even inside the temporary folders granted above.
    rules << "(deny file-read* file-write* " + multiplexerPattern;
    rules << "(deny network-outbound " + multiplexerPattern;
    // Read-only and protected paths lose write access even when they lie inside a write grant
    // above.
    for (const QString& path : denyWriteList) {
        rules << pathRule(QStringLiteral("(deny file-write*"), path);
    }
    // A write grant nested in a denied path would be overridden by the denials just emitted, so it
    // is emitted again after them. Example: write /H/w inside read-only /H is repeated here,
    // unless /H/w lies in a protected path outside its shells folder.
    if (!denyWriteList.isEmpty()) {
        for (const QString& w : writeList) {
            const bool nested = std::any_of(
                denyWriteList.begin(), denyWriteList.end(), [&](const QString& d) { return startsBelow(w, d); });
            if (!nested || !reallowable(w)) {
                continue;
            }
            rules << pathRule(QStringLiteral("(allow file-read* file-write*"), w);
            // Read-only and protected paths inside the re-allowed folder stay read-only.
            for (const QString& d2 : denyWriteList) {
                if (startsBelow(d2, w)) {
                    rules << pathRule(QStringLiteral("(deny file-write*"), d2);
                }
            }
        }
    }
    // Creating links is denied in every denied-write and blocked path.
    for (const QString& path : denyWriteList + blockedList) {
        rules << pathRule(QStringLiteral("(deny file-link"), path);
    }
    // Blocked paths come last among the path rules, so no grant above can reopen them.
    for (const QString& path : blockedList) {
        rules << pathRule(QStringLiteral("(deny file-read* file-write*"), path);
    }
    if (profile.networkPolicy == NetworkPolicy::denied) {
        rules << QStringLiteral("(deny network-bind)") << QStringLiteral("(deny network-inbound)")
              << QStringLiteral("(deny network-outbound)");
        // With a proxy port, the local proxy is the only outbound destination left. Without one,
        // the final deny closes outbound networking entirely, socket exceptions included.
        if (proxyPort) {
            rules << "(allow network-outbound (remote ip \"localhost:" + QString::number(*proxyPort) + "\"))";
        }
    }
    // The last rule also ends with a line feed.
    return rules.join('\n') + '\n';
}

} // namespace tesmerin
