/*
 * Tests the built-in agent tool bundles, each holding a name, a slug, AgentGrant path-and-zone
 * pairs written with "~", and install markers. expanded(home) replaces only a leading "~" or "~/"
 * and keeps zones. isInstalled and detected probe the expanded markers through an injected
 * existence check, or the real file system when none is given. missingGrants compares expanded,
 * standardised forms of grants and existing launcher paths and returns the grants not yet named,
 * in their expanded spelling. Recognition of terminal applications by bundle identifier or file
 * name is tested here as well.
 */
#include "core/presets/AgentToolBundles.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSet>

namespace tesmerin {
namespace {

using Zone = AgentGrant::Zone;

// Fixed home that the injected existence checks compare against; a later test asserts it differs
// from the test's current home.
const QString home = QStringLiteral("/Users/a");

// Projects grants to their paths so whole lists can be compared in order, ignoring zones.
QStringList pathsOf(const std::vector<AgentGrant>& grants)
{
    QStringList paths;
    for (const AgentGrant& grant : grants) {
        paths << grant.path;
    }
    return paths;
}

// Looks a bundle up by slug in the shared table. An unknown slug throws, so a mistyped slug in a
// case fails the test instead of returning nothing usable.
const AgentToolBundle& bundle(const QString& slug)
{
    for (const AgentToolBundle& b : AgentToolBundles::all()) {
        if (b.slug == slug) {
            return b;
        }
    }
    throw std::logic_error("no such bundle");
}

// Pins both bundles' names, slugs, grant paths and markers in table order. It also requires every
// grant to be writable and all() to return one shared instance, which keeps the references
// bundle() hands out valid across calls.
TEST(AgentToolBundlesTest, TableHoldsClaudeCodeThenCodex)
{
    const auto& all = AgentToolBundles::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Claude Code");
    EXPECT_EQ(all[0].slug, "claude-code");
    EXPECT_EQ(pathsOf(all[0].grants),
        (QStringList{ "~/.claude", "~/.claude.json", "~/.gitconfig", "~/.local/bin", "~/.local/share/claude" }));
    EXPECT_EQ(all[0].installMarkers, (QStringList{ "~/.claude", "~/.local/bin/claude" }));
    EXPECT_EQ(all[1].name, "Codex");
    EXPECT_EQ(all[1].slug, "codex");
    EXPECT_EQ(pathsOf(all[1].grants), (QStringList{ "~/.codex", "~/.gitconfig" }));
    EXPECT_EQ(all[1].installMarkers, (QStringList{ "/opt/homebrew/bin/codex", "~/.codex" }));
    for (const AgentToolBundle& b : all) {
        for (const AgentGrant& grant : b.grants) {
            EXPECT_EQ(grant.zone, Zone::writable) << grant.path.toStdString();
        }
    }
    EXPECT_EQ(&AgentToolBundles::all(), &AgentToolBundles::all());
}

// Zone strings are exact and case-sensitive. "invisible" is a ProtectionView access name, not a
// grant zone, so it maps to std::nullopt like the wrongly cased spellings and the empty string.
TEST(AgentToolBundlesTest, ZoneStringsRoundTripAndOthersGiveNothing)
{
    using Zones = AgentGrant::Zones;
    EXPECT_EQ(Zones::allCases, (std::array<Zone, 2>{ Zone::writable, Zone::readOnly }));
    EXPECT_EQ(Zones::toString(Zone::writable), "writable");
    EXPECT_EQ(Zones::toString(Zone::readOnly), "readOnly");
    for (const Zone zone : Zones::allCases) {
        EXPECT_EQ(Zones::fromString(Zones::toString(zone)), zone);
    }
    for (const QString& other :
        { QStringLiteral("Writable"), QStringLiteral("readonly"), QStringLiteral(""), QStringLiteral("invisible") }) {
        EXPECT_EQ(Zones::fromString(other), std::nullopt) << other.toStdString();
    }
}

TEST(AgentToolBundlesTest, ExpandedResolvesTildeAndKeepsZones)
{
    // Only a leading "~" alone or "~/" is replaced. "~other/x", the "~" inside "/opt/~/x" and the
    // relative "rel/x" stay as written, and "~/x/" keeps its trailing slash because expansion does
    // not standardise. Each grant keeps its own zone.
    AgentToolBundle custom{ "T", "t",
        { { "~", Zone::readOnly }, { "~/x/", Zone::writable }, { "~other/x", Zone::writable },
            { "/opt/~/x", Zone::readOnly }, { "rel/x", Zone::writable } },
        {} };
    const std::vector<AgentGrant> expected{ { "/Users/a", Zone::readOnly }, { "/Users/a/x/", Zone::writable },
        { "~other/x", Zone::writable }, { "/opt/~/x", Zone::readOnly }, { "rel/x", Zone::writable } };
    EXPECT_EQ(custom.expanded(home), expected);
    EXPECT_EQ(pathsOf(bundle("codex").expanded(home)), (QStringList{ "/Users/a/.codex", "/Users/a/.gitconfig" }));
}

// A bundle counts as installed when any marker, expanded against the given home, exists according
// to the callback. A grant path that is not a marker does not count, nor does a marker under
// another home, and an absolute marker is found without any home marker.
TEST(AgentToolBundlesTest, InstallationIsShownByAnyMarker)
{
    struct Case {
        QString slug;
        QSet<QString> existing;
        bool installed;
    };
    const Case cases[] = {
        { "claude-code", {}, false },
        { "claude-code", { "/Users/a/.claude" }, true },
        { "claude-code", { "/Users/a/.local/bin/claude" }, true },
        { "claude-code", { "/Users/a/.claude.json" }, false },
        // A marker of another user's home does not count.
        { "claude-code", { "/Users/b/.claude" }, false },
        // Only the absolute marker: detected without any home-folder marker.
        { "codex", { "/opt/homebrew/bin/codex" }, true },
        { "codex", { "/Users/a/.codex" }, true },
        { "codex", { "/usr/local/bin/codex" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.slug + " " + QStringList(c.existing.values()).join(',')).toStdString());
        EXPECT_EQ(
            bundle(c.slug).isInstalled(home, [&](const QString& p) { return c.existing.contains(p); }), c.installed);
    }
    // A bundle with no markers is never installed, even when the callback reports every path as
    // existing.
    EXPECT_FALSE((AgentToolBundle{ "None", "none", {}, {} }.isInstalled(home, [](const QString&) { return true; })));
}

// detected returns the installed bundles in table order, whatever order the existing markers are
// listed in, and an empty list when no marker exists.
TEST(AgentToolBundlesTest, DetectedKeepsTableOrder)
{
    struct Case {
        QSet<QString> existing;
        QStringList slugs;
    };
    const Case cases[] = {
        { {}, {} },
        { { "/opt/homebrew/bin/codex" }, { "codex" } },
        { { "/Users/a/.local/bin/claude" }, { "claude-code" } },
        { { "/Users/a/.codex", "/Users/a/.claude" }, { "claude-code", "codex" } },
    };
    for (const Case& c : cases) {
        QStringList slugs;
        for (const AgentToolBundle& b :
            AgentToolBundles::detected(home, [&](const QString& p) { return c.existing.contains(p); })) {
            slugs << b.slug;
        }
        EXPECT_EQ(slugs, c.slugs);
    }
}

// Without a callback, detected checks the real file system under the given home. The fresh
// temporary home yields nothing, and writing one marker file flips the result to exactly one
// bundle.
TEST(AgentToolBundlesTest, DetectedLooksAtTheFileSystemOfTheGivenHome)
{
    test::TempHome temp;
    ASSERT_TRUE(temp.isValid());
    EXPECT_TRUE(AgentToolBundles::detected(temp.path()).empty());
    // This file is a marker of the first bundle only, so that bundle must be the single one found.
    temp.write(".local/bin/claude", "#!/bin/sh\n");
    const auto found = AgentToolBundles::detected(temp.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].slug, "claude-code");
}

// missingGrants drops a grant when some existing path names the same location once both are
// expanded against home and standardised, so trailing slashes, doubled slashes, "." and ".." all
// match. Only equality counts: "~" covering the whole home, a longer name, another user's home or
// different letter case leave the grant missing.
TEST(AgentToolBundlesTest, MissingGrantsMatchesEveryNotationOfTheSamePath)
{
    struct Case {
        QStringList existing;
        QStringList missing;
    };
    const Case cases[] = {
        { {}, { "/Users/a/.codex", "/Users/a/.gitconfig" } },
        { { "/Users/a/.codex/" }, { "/Users/a/.gitconfig" } },
        { { "~/.codex" }, { "/Users/a/.gitconfig" } },
        { { "~/.codex/" }, { "/Users/a/.gitconfig" } },
        { { "/Users/a//./.codex" }, { "/Users/a/.gitconfig" } },
        { { "/Users/a/x/../.gitconfig" }, { "/Users/a/.codex" } },
        { { "~/.codex", "~/.gitconfig" }, {} },
        // Containment is not enough: a grant of the whole home does not name the tool's folder.
        { { "~" }, { "/Users/a/.codex", "/Users/a/.gitconfig" } },
        { { "/Users/a/.codex2", "/Users/b/.codex", "~/.Codex" }, { "/Users/a/.codex", "/Users/a/.gitconfig" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing.join(',').toStdString());
        // Whatever is missing comes back expanded and with the bundle's writable zone, checked in
        // the loop below.
        const auto missing = bundle("codex").missingGrants(c.existing, home);
        EXPECT_EQ(pathsOf(missing), c.missing);
        for (const AgentGrant& grant : missing) {
            EXPECT_EQ(grant.zone, Zone::writable);
        }
    }
}

// The comparison uses the home folder it is given, not the current user's: with the current home being the
// test's temporary folder, "~/.codex" must still match "/Users/a/.codex".
TEST(AgentToolBundlesTest, MissingGrantsExpandsExistingPathsAgainstTheGivenHome)
{
    // Guards the premise: if the current home equalled the fixed one, these checks could not tell
    // which home was used for expansion.
    ASSERT_NE(PathUtil::currentHome(), home);
    EXPECT_EQ(pathsOf(bundle("codex").missingGrants({ "~/.codex" }, home)), QStringList{ "/Users/a/.gitconfig" });
    // A path under the current home names a different location from the given home's folder, so
    // both grants remain missing.
    EXPECT_EQ(pathsOf(bundle("codex").missingGrants({ PathUtil::currentHome() + "/.codex" }, home)),
        (QStringList{ "/Users/a/.codex", "/Users/a/.gitconfig" }));
}

TEST(AgentToolBundlesTest, MissingGrantsKeepTheExpandedSpellingAndZone)
{
    // Returned grants use the expanded but unstandardised spelling, so "/Users/a/cfg/" keeps its
    // slash and its readOnly zone. The existing "/Users/a/cfg" still matches it because the
    // comparison standardises both sides.
    AgentToolBundle custom{ "T", "t", { { "~/cfg/", Zone::readOnly }, { "~/data", Zone::writable } }, {} };
    EXPECT_EQ(custom.missingGrants({}, home),
        (std::vector<AgentGrant>{ { "/Users/a/cfg/", Zone::readOnly }, { "/Users/a/data", Zone::writable } }));
    EXPECT_EQ(custom.missingGrants({ "/Users/a/cfg" }, home),
        (std::vector<AgentGrant>{ { "/Users/a/data", Zone::writable } }));
}

TEST(AgentToolBundlesTest, AddingBothBundlesGrantsTheSharedGitConfigOnce)
{
    // Each bundle's missing grants are appended before the next bundle is asked. The shared
    // "~/.gitconfig" grant is therefore added by the first bundle only, and the second contributes
    // just its own folder. "~/proj" stays first and new grants appear expanded.
    QStringList launcherPaths{ "~/proj" };
    for (const AgentToolBundle& b : AgentToolBundles::all()) {
        for (const AgentGrant& grant : b.missingGrants(launcherPaths, home)) {
            launcherPaths << grant.path;
        }
    }
    EXPECT_EQ(launcherPaths,
        (QStringList{ "~/proj", "/Users/a/.claude", "/Users/a/.claude.json", "/Users/a/.gitconfig",
            "/Users/a/.local/bin", "/Users/a/.local/share/claude", "/Users/a/.codex" }));
}

TEST(AgentToolBundlesTest, TerminalBundleIdentifiersAreTheSixTerminals)
{
    // terminalBundleIDs must be exactly these six identifiers, and terminalNames the matching six
    // lower-case names in this order.
    EXPECT_EQ(AgentToolBundles::terminalBundleIDs(),
        (QSet<QString>{ "com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.github.wez.wezterm",
            "org.alacritty", "net.kovidgoyal.kitty" }));
    EXPECT_EQ(AgentToolBundles::terminalNames(),
        (QStringList{ "terminal", "iterm", "warp", "wezterm", "alacritty", "kitty" }));
}

// isTerminalApp first compares the identifier to the known set with exact case, so a known
// identifier wins even with an empty path. An absent or unknown identifier falls back to the file
// name: its stem, without a trailing slash or ".app", must equal a terminal name ignoring case. An
// extension-less name and upper case with a trailing slash match; a stem with an extra digit or an
// extra word does not.
TEST(AgentToolBundlesTest, RecognisesTerminalsByIdentifierElseByFileName)
{
    struct Case {
        std::optional<QString> identifier;
        QString path;
        bool terminal;
    };
    const Case cases[] = {
        { std::nullopt, "/Applications/iTerm.app", true },
        { std::nullopt, "/Applications/iTerm2.app", false },
        { "com.googlecode.iterm2", "/Applications/Anything.app", true },
        { "com.googlecode.iterm2", "", true },
        { "com.github.wez.wezterm", "/Applications/W.app", true },
        { "net.kovidgoyal.kitty", "/Applications/K.app", true },
        { "org.alacritty", "/x/A.app", true },
        { "dev.warp.Warp-Stable", "/x/W.app", true },
        { "com.apple.Terminal", "/x/T.app", true },
        // Identifiers compare exactly.
        { "com.apple.terminal", "/x/T.app", false },
        { "com.googlecode.iTerm2", "/x/I.app", false },
        // An unknown identifier falls back to the file name, in any case.
        { "com.example.copy", "/Applications/Kitty.app", true },
        { "com.example.copy", "/Applications/KITTY.app/", true },
        { std::nullopt, "/Applications/Utilities/Terminal.app", true },
        { std::nullopt, "/Applications/WezTerm.app", true },
        { std::nullopt, "/Applications/Alacritty.app", true },
        { std::nullopt, "/Applications/Warp.app", true },
        { std::nullopt, "/Applications/Warp Preview.app", false },
        { std::nullopt, "/Applications/Terminal", true },
        { std::nullopt, "/Applications/Ghostty.app", false },
        { std::nullopt, "/Applications/Cursor.app", false },
        { std::nullopt, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.identifier.value_or("<none>") + " " + c.path).toStdString());
        EXPECT_EQ(AgentToolBundles::isTerminalApp(c.identifier, c.path), c.terminal);
    }
}

} // namespace
} // namespace tesmerin
