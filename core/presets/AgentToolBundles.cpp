/*
 * Holds the fixed table of command-line agent tools with the home-folder paths each needs
 * writable, and helpers built on it. isInstalled and detected test a tool's install markers
 * through the given file-existence predicate; expanded and missingGrants turn its "~" paths into
 * absolute ones and report those a launcher's existing paths do not yet name. A separate pair of
 * lists recognises the terminal applications the bundles are offered for, by identifier or by file
 * name.
 */
#include "core/presets/AgentToolBundles.h"

#include <algorithm>
#include <iterator>

namespace tesmerin {

namespace {

std::vector<AgentToolBundle> buildTable()
{
    // Every grant in the table is writable; install markers may be absolute or begin with "~".
    const auto writable = AgentGrant::Zone::writable;
    return {
        { QStringLiteral("Claude Code"), QStringLiteral("claude-code"),
            { { QStringLiteral("~/.claude"), writable }, { QStringLiteral("~/.claude.json"), writable },
                { QStringLiteral("~/.gitconfig"), writable }, { QStringLiteral("~/.local/bin"), writable },
                { QStringLiteral("~/.local/share/claude"), writable } },
            { QStringLiteral("~/.claude"), QStringLiteral("~/.local/bin/claude") } },
        { QStringLiteral("Codex"), QStringLiteral("codex"),
            { { QStringLiteral("~/.codex"), writable }, { QStringLiteral("~/.gitconfig"), writable } },
            { QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("~/.codex") } },
    };
}

} // namespace

QString AgentGrant::Zones::toString(Zone zone)
{
    // Any zone other than readOnly maps to "writable".
    return zone == Zone::readOnly ? QStringLiteral("readOnly") : QStringLiteral("writable");
}

std::optional<AgentGrant::Zone> AgentGrant::Zones::fromString(const QString& text)
{
    for (const Zone zone : allCases) {
        if (toString(zone) == text) {
            return zone;
        }
    }
    return std::nullopt;
}

bool AgentToolBundle::isInstalled(const QString& homeDirectory, const FileExists& fileExists) const
{
    return std::any_of(installMarkers.begin(), installMarkers.end(), [&](const QString& marker) {
        // Markers are tilde-expanded against the given home, and the first one found ends the
        // search.
        return fileExists(PathUtil::expandTilde(marker, homeDirectory));
    });
}

std::vector<AgentGrant> AgentToolBundle::expanded(const QString& homeDirectory) const
{
    std::vector<AgentGrant> result;
    result.reserve(grants.size());
    for (const AgentGrant& grant : grants) {
        result.push_back({ PathUtil::expandTilde(grant.path, homeDirectory), grant.zone });
    }
    return result;
}

std::vector<AgentGrant> AgentToolBundle::missingGrants(
    const QStringList& existingPaths, const QString& homeDirectory) const
{
    QSet<QString> existing;
    for (const QString& path : existingPaths) {
        // Duplicate existing paths collapse in the set; the grants keep table order and each is
        // compared once.
        existing.insert(PathUtil::standardize(path, homeDirectory));
    }
    std::vector<AgentGrant> missing;
    for (const AgentGrant& grant : expanded(homeDirectory)) {
        if (!existing.contains(PathUtil::standardize(grant.path, homeDirectory))) {
            missing.push_back(grant);
        }
    }
    return missing;
}

namespace AgentToolBundles {

const std::vector<AgentToolBundle>& all()
{
    // A function-local static, built on the first call; C++ guarantees this initialisation runs
    // once even with concurrent callers.
    static const std::vector<AgentToolBundle> table = buildTable();
    return table;
}

std::vector<AgentToolBundle> detected(const QString& homeDirectory, const FileExists& fileExists)
{
    std::vector<AgentToolBundle> result;
    std::copy_if(all().begin(), all().end(), std::back_inserter(result),
        [&](const AgentToolBundle& bundle) { return bundle.isInstalled(homeDirectory, fileExists); });
    return result;
}

const QSet<QString>& terminalBundleIDs()
{
    static const QSet<QString> ids{
        QStringLiteral("com.apple.Terminal"),
        QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("dev.warp.Warp-Stable"),
        QStringLiteral("com.github.wez.wezterm"),
        QStringLiteral("org.alacritty"),
        QStringLiteral("net.kovidgoyal.kitty"),
    };
    return ids;
}

const QStringList& terminalNames()
{
    static const QStringList names{ QStringLiteral("terminal"), QStringLiteral("iterm"), QStringLiteral("warp"),
        QStringLiteral("wezterm"), QStringLiteral("alacritty"), QStringLiteral("kitty") };
    return names;
}

bool isTerminalApp(const std::optional<QString>& bundleIdentifier, const QString& appPath)
{
    // The identifier is matched exactly; the file-name fallback lower-cases only the stem. E.g.
    // "/Applications/Terminal.app" gives "Terminal.app", then "Terminal", then "terminal", which
    // is listed.
    if (bundleIdentifier && terminalBundleIDs().contains(*bundleIdentifier)) {
        return true;
    }
    return terminalNames().contains(PathUtil::deletingExtension(PathUtil::lastComponent(appPath)).toLower());
}

} // namespace AgentToolBundles

} // namespace tesmerin
