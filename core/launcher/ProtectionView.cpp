/*
 * Sorts a profile's paths into writable, read-only and blocked zones purely by text, after
 * expanding each against a standardised home folder; blocked paths are split again by whether
 * their expanded text matches a default blocked path.
 */
#include "core/launcher/ProtectionView.h"

#include "core/util/ListUtil.h"
#include "core/util/PathUtil.h"

namespace tesmerin {

namespace {

// "~" and "~/…" are expanded and their written tail kept; everything else is standardised.
QStringList expandedAll(const QStringList& paths, const QString& home)
{
    return mapped(paths, [&](const QString& path) { return PathUtil::expandOrStandardize(path, home); });
}

} // namespace

QString ProtectionView::Accesses::toString(Access access)
{
    switch (access) {
    case Access::writable:
        return QStringLiteral("writable");
    case Access::readOnly:
        return QStringLiteral("readOnly");
    case Access::invisible:
        return QStringLiteral("invisible");
    }
    return {};
}

std::optional<ProtectionView::Access> ProtectionView::Accesses::fromString(const QString& text)
{
    for (const Access access : allCases) {
        if (toString(access) == text) {
            return access;
        }
    }
    return std::nullopt;
}

ProtectionView::ProtectionView(const SandboxProfile& profile, const QString& home)
    : homeDirectory(PathUtil::standardize(home, home))
{
    // The home folder is standardised first, so every list here expands against the same form that
    // isOutsideHome compares with.
    writable = expandedAll(profile.writePaths, homeDirectory);
    for (const QString& path : expandedAll(profile.readPaths, homeDirectory)) {
        if (!writable.contains(path)) {
            readOnly << path;
        }
    }
    blocked = expandedAll(profile.blockedPaths, homeDirectory);
    const QStringList defaults = expandedAll(SandboxProfile::defaultBlockedPaths, homeDirectory);
    // Membership is decided on the expanded text of both sides.
    for (const QString& path : blocked) {
        (defaults.contains(path) ? defaultBlocked : customBlocked) << path;
    }
}

bool ProtectionView::isOutsideHome(const QString& path) const
{
    // The appended "/" keeps a sibling with a shared prefix outside: with home "/home/a",
    // "/home/ab" is outside but "/home/a/x" is not.
    return path != homeDirectory && !path.startsWith(homeDirectory + "/");
}

} // namespace tesmerin
