/*
 * Answers whether a profile lets an application see or write a path, and converts profiles to and
 * from JSON. Both checks expand "~" and standardise the path and every grant list against the
 * given home folder on each call, then compare by component-wise containment; isPathWritable asks
 * isPathVisible first, so a blocked path is never writable.
 */
#include "core/launcher/SandboxProfile.h"

#include "core/sandbox/ProfileRenderer.h"
#include "core/util/Json.h"
#include "core/util/ListUtil.h"
#include "core/util/PathUtil.h"

#include <algorithm>

namespace tesmerin {

namespace {

QStringList expandedRoots(const QStringList& paths, const QString& home)
{
    return mapped(paths, [&](const QString& path) { return PathUtil::expandAndStandardize(path, home); });
}

bool isUnderAny(const QString& path, const QStringList& roots)
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const QString& root) { return SandboxProfile::isPathUnder(path, root); });
}

// A temporary write path matches both as written and in the spelling PathUtil::hostSpelling gives
// it.
bool isUnderTemporaryWritePath(const QString& path)
{
    return std::any_of(ProfileRenderer::temporaryWritePaths.begin(), ProfileRenderer::temporaryWritePaths.end(),
                       [&](const QString& root) {
                           return SandboxProfile::isPathUnder(path, root)
                               || SandboxProfile::isPathUnder(path, PathUtil::hostSpelling(root));
                       });
}

} // namespace

bool SandboxProfile::isPathUnder(const QString& path, const QString& root)
{
    return PathUtil::isPathUnder(path, root);
}

bool SandboxProfile::isPathVisible(const QString& path, const QString& homeDirectory) const
{
    const QString p = PathUtil::expandAndStandardize(path, homeDirectory);
    if (isUnderAny(p, expandedRoots(blockedPaths, homeDirectory))) {
        return false;
    }
    if (isUnderAny(p, expandedRoots(readPaths + writePaths, homeDirectory))) {
        return true;
    }
    // No grant and no block: the path is visible only when it lies outside the standardised home
    // folder.
    return !isPathUnder(p, PathUtil::standardize(homeDirectory, homeDirectory));
}

bool SandboxProfile::isPathWritable(const QString& path, const QString& homeDirectory) const
{
    if (!isPathVisible(path, homeDirectory)) {
        return false;
    }
    const QString p = PathUtil::expandAndStandardize(path, homeDirectory);
    QStringList matchingWriteRoots;
    for (const QString& root : expandedRoots(writePaths, homeDirectory)) {
        if (isPathUnder(p, root)) {
            matchingWriteRoots << root;
        }
    }
    const QStringList readRoots = expandedRoots(readPaths, homeDirectory);
    // With no write grant, a path inside home or under a read grant stays read-only; elsewhere
    // only the renderer's temporary paths are writable.
    if (matchingWriteRoots.isEmpty()) {
        if (isPathUnder(p, PathUtil::standardize(homeDirectory, homeDirectory))) {
            return false;
        }
        if (isUnderAny(p, readRoots)) {
            return false;
        }
        return isUnderTemporaryWritePath(p);
    }
    // The longest matching write root is the most specific; e.g. with write "~/proj" and read
    // "~/proj/docs", "~/proj/docs/a" lies under the longer read root and is not writable, while
    // "~/proj/src" is.
    QString chosen = matchingWriteRoots.first();
    for (const QString& root : matchingWriteRoots) {
        if (root.size() > chosen.size()) {
            chosen = root;
        }
    }
    for (const QString& readRoot : readRoots) {
        // A root granted both ways is skipped here, so the tie goes to writing.
        if (matchingWriteRoots.contains(readRoot)) {
            continue;
        }
        if (readRoot.size() > chosen.size() && isPathUnder(p, readRoot)) {
            return false;
        }
    }
    return true;
}

QJsonObject SandboxProfile::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("readPaths"), Json::toArray(readPaths));
    object.insert(QStringLiteral("writePaths"), Json::toArray(writePaths));
    object.insert(QStringLiteral("networkPolicy"), NetworkPolicies::toString(networkPolicy));
    object.insert(QStringLiteral("blockedPaths"), Json::toArray(blockedPaths));
    return object;
}

// Every key is required; a missing or mistyped list or an unknown policy throws before a profile
// is returned.
SandboxProfile SandboxProfile::fromJson(const QJsonObject& object)
{
    SandboxProfile profile;
    profile.readPaths = Json::requiredStringList(object, QStringLiteral("readPaths"));
    profile.writePaths = Json::requiredStringList(object, QStringLiteral("writePaths"));
    profile.networkPolicy = NetworkPolicies::fromJsonMember(object);
    profile.blockedPaths = Json::requiredStringList(object, QStringLiteral("blockedPaths"));
    return profile;
}

} // namespace tesmerin
