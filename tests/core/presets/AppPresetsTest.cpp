/*
 * Tests the application preset table. Each AppPreset pairs a display name and lower-case slug with
 * absolute candidate locations, "~"-based write and read paths, a network policy and a
 * description. Presets are looked up by the application file's name stem or by slug, ignoring the
 * argument's case. expanded(home) substitutes only a leading "~" or "~/", using the home as
 * passed. installedAppPath tries candidates in order through an injected existence check or the
 * real file system. One candidate depends on the current home, so the expected rows also read
 * PathUtil::currentHome().
 */
#include "core/presets/AppPresets.h"
#include "core/util/PathUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

namespace tesmerin {
namespace {

// One expected table row. Read paths and network policy are left out because every preset is
// expected to have none and unrestricted respectively.
struct Row {
    QString name;
    QString slug;
    QStringList candidates;
    QStringList writePaths;
    QString description;
};

// The expected table, with every non-ASCII character spelt as an escape so that a look-alike in the table fails.
std::vector<Row> expectedRows()
{
    // Read at call time so the per-user candidate in the expected row equals what the table
    // computed from the test's current home.
    const QString home = PathUtil::currentHome();
    return {
        { "Visual Studio Code", "vscode", { "/Applications/Visual Studio Code.app" },
            { "~/Library/Application Support/Code", "~/Library/Caches/com.microsoft.VSCode", "~/.vscode" },
            "Editor von Microsoft; Einstellungen, Erweiterungen und Caches bleiben erhalten." },
        { "Cursor", "cursor", { "/Applications/Cursor.app" }, { "~/Library/Application Support/Cursor", "~/.cursor" },
            "KI-Editor (VS-Code-Fork); Einstellungen und Erweiterungen bleiben erhalten." },
        { "Windsurf", "windsurf", { "/Applications/Windsurf.app" },
            { "~/Library/Application Support/Windsurf", "~/.windsurf" },
            "KI-Editor von Codeium; Einstellungen und Erweiterungen bleiben erhalten." },
        { "WebStorm", "webstorm",
            { "/Applications/WebStorm.app", home + "/Applications/JetBrains Toolbox/WebStorm.app" },
            { "~/Library/Application Support/JetBrains", "~/Library/Caches/JetBrains", "~/Library/Logs/JetBrains" },
            "JetBrains-IDE; IDE-Einstellungen und Caches bleiben erhalten." },
        { "iTerm", "iterm", { "/Applications/iTerm.app" }, {},
            QString::fromUtf8(u8"Terminal-Emulator. Die App selbst l\u00e4sst sich nicht sandboxen (macOS verbietet in "
                              u8"der Sandbox das setuid-Programm /usr/bin/login, \u00fcber das iTerm seine Shell "
                              u8"startet). \u201eShell starten\u201c \u00f6ffnet stattdessen im laufenden iTerm eine "
                              u8"gesandboxte Shell und fragt nach dem Projektordner, in dem sie arbeiten darf.") },
        { "Terminal", "terminal",
            { "/System/Applications/Utilities/Terminal.app", "/Applications/Utilities/Terminal.app" }, {},
            QString::fromUtf8(u8"Apples Terminal. Wie iTerm nicht sandboxbar (setuid /usr/bin/login); \u201eShell "
                              u8"starten\u201c \u00f6ffnet darin eine gesandboxte Shell im gew\u00e4hlten "
                              u8"Projektordner.") },
    };
}

// Compares every field row by row, so adding, removing or reordering a preset, changing a
// candidate or rewording a description fails here.
TEST(AppPresetsTest, TableHoldsTheSixPresetsInOrder)
{
    const auto rows = expectedRows();
    const auto& all = AppPresets::all();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].slug.toStdString());
        EXPECT_EQ(all[i].name, rows[i].name);
        EXPECT_EQ(all[i].slug, rows[i].slug);
        EXPECT_EQ(all[i].appPathCandidates, rows[i].candidates);
        EXPECT_EQ(all[i].writePaths, rows[i].writePaths);
        EXPECT_TRUE(all[i].readPaths.isEmpty());
        EXPECT_EQ(all[i].networkPolicy, NetworkPolicy::unrestricted);
        EXPECT_EQ(all[i].description, rows[i].description);
    }
}

// Slugs must equal their lower-case form and be unique, so a case-insensitive slug lookup can
// match at most one preset. Every candidate must be absolute.
TEST(AppPresetsTest, SlugsAreLowerCaseAndUniqueAndCandidatesAbsolute)
{
    QSet<QString> seen;
    for (const AppPreset& preset : AppPresets::all()) {
        EXPECT_EQ(preset.slug, preset.slug.toLower());
        EXPECT_FALSE(seen.contains(preset.slug)) << preset.slug.toStdString();
        seen.insert(preset.slug);
        for (const QString& candidate : preset.appPathCandidates) {
            EXPECT_TRUE(candidate.startsWith('/')) << candidate.toStdString();
        }
    }
}

TEST(AppPresetsTest, TableIsBuiltOnce)
{
    // Same address on repeated calls: the table is one shared instance rather than rebuilt each
    // time.
    EXPECT_EQ(&AppPresets::all(), &AppPresets::all());
}

// The lookup depends only on the last component, not the folder. A trailing slash and a ".app"
// suffix are ignored, and a bare stem works too. The stem must match with exact case, so a
// lower-cased name, an extra ".zip", a different stem or an empty path give std::nullopt.
TEST(AppPresetsTest, FindsPresetByFileNameStemOfTheApplication)
{
    struct Case {
        QString path;
        std::optional<QString> slug;
    };
    const Case cases[] = {
        { "/Applications/Utilities/Terminal.app", "terminal" },
        { "/tmp/Terminal.app", "terminal" },
        { "/Users/a/Downloads/Cursor.app", "cursor" },
        { "/Applications/Visual Studio Code.app/", "vscode" },
        { "/Users/a/Applications/JetBrains Toolbox/WebStorm.app", "webstorm" },
        { "WebStorm", "webstorm" },
        { "/Volumes/Apps/Windsurf.app", "windsurf" },
        { "/Applications/iTerm.app", "iterm" },
        { "/Applications/iTerm2.app", std::nullopt },
        { "/Applications/cursor.app", std::nullopt },
        { "/Applications/Cursor.app.zip", std::nullopt },
        { "/Applications/Code.app", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto found = AppPresets::findForAppPath(c.path);
        ASSERT_EQ(found.has_value(), c.slug.has_value());
        if (found) {
            EXPECT_EQ(found->slug, *c.slug);
        }
    }
}

// The argument's case is ignored, but it is not trimmed, and the display name is not accepted in
// place of a slug. Empty text finds nothing.
TEST(AppPresetsTest, FindsPresetBySlugIgnoringCaseOfTheArgument)
{
    struct Case {
        QString slug;
        std::optional<QString> name;
    };
    const Case cases[] = {
        { "vscode", "Visual Studio Code" },
        { "VSCode", "Visual Studio Code" },
        { "ITERM", "iTerm" },
        { "webstorm", "WebStorm" },
        { " vscode", std::nullopt },
        { "vscode ", std::nullopt },
        { "Visual Studio Code", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug.toStdString());
        const auto found = AppPresets::findBySlug(c.slug);
        ASSERT_EQ(found.has_value(), c.name.has_value());
        if (found) {
            EXPECT_EQ(found->name, *c.name);
        }
    }
}

TEST(AppPresetsTest, ExpandedResolvesOnlyTildeAndTildeSlash)
{
    AppPreset preset;
    preset.name = "X";
    preset.slug = "x";
    preset.appPathCandidates = { "~/Applications/X.app" };
    preset.description = "d";
    preset.networkPolicy = NetworkPolicy::denied;
    // Only "~" alone or "~/" at the start is replaced. "~user/x", a "~" later in the path, "~~", a
    // trailing "x~" and other absolute paths stay as written. Every other field passes through
    // unchanged, including the "~" in the candidate, which expanded does not touch.
    preset.writePaths = { "~", "~/", "~/.x", "~user/x", "/opt/~/x", "a/~/b", "~~", "/Users/b/" };
    preset.readPaths = { "~/Library/X/", "x~" };

    const AppPreset expanded = preset.expanded("/Users/a");
    EXPECT_EQ(expanded.writePaths,
        (QStringList{ "/Users/a", "/Users/a/", "/Users/a/.x", "~user/x", "/opt/~/x", "a/~/b", "~~", "/Users/b/" }));
    EXPECT_EQ(expanded.readPaths, (QStringList{ "/Users/a/Library/X/", "x~" }));
    EXPECT_EQ(expanded.name, preset.name);
    EXPECT_EQ(expanded.slug, preset.slug);
    EXPECT_EQ(expanded.appPathCandidates, preset.appPathCandidates);
    EXPECT_EQ(expanded.networkPolicy, preset.networkPolicy);
    EXPECT_EQ(expanded.description, preset.description);
    // The home folder is used exactly as passed.
    EXPECT_EQ(preset.expanded("/Users/a/").writePaths.at(2), "/Users/a//.x");
}

TEST(AppPresetsTest, ExpandedVsCodePresetGrantsItsFoldersUnderTheGivenHome)
{
    // Any home string is prefixed as given, so the preset's Library folders appear under "/home/u"
    // in their table order.
    const auto vscode = AppPresets::findBySlug("vscode");
    ASSERT_TRUE(vscode);
    EXPECT_EQ(vscode->expanded("/home/u").writePaths,
        (QStringList{ "/home/u/Library/Application Support/Code", "/home/u/Library/Caches/com.microsoft.VSCode",
            "/home/u/.vscode" }));
}

TEST(AppPresetsTest, InstalledAppPathIsTheFirstExistingCandidate)
{
    // installedAppPath asks the callback about each candidate in table order and returns the first
    // that exists, or std::nullopt if none does. A path that is not a candidate never counts.
    const auto webstorm = AppPresets::findBySlug("webstorm");
    ASSERT_TRUE(webstorm);
    const QString first = webstorm->appPathCandidates.at(0);
    const QString second = webstorm->appPathCandidates.at(1);
    struct Case {
        QSet<QString> existing;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { {}, std::nullopt },
        { { second }, second },
        { { first, second }, first },
        { { first }, first },
        { { "/Applications/Cursor.app" }, std::nullopt },
    };
    // Each case records the paths asked. The expected number is one when the first candidate
    // exists and two otherwise.
    for (const Case& c : cases) {
        QStringList asked;
        const auto found = webstorm->installedAppPath([&](const QString& path) {
            asked << path;
            return c.existing.contains(path);
        });
        EXPECT_EQ(found, c.expected);
        // Candidates are tried in order and the search stops at the first hit.
        EXPECT_EQ(asked, webstorm->appPathCandidates.mid(0, c.expected == first ? 1 : 2));
    }
}

TEST(AppPresetsTest, InstalledAppPathUsesTheFileSystemByDefault)
{
    // Without a callback the real file system is checked. The test's home starts without the
    // folder; creating the per-user candidate makes it the result, and removing it afterwards
    // restores the empty state for later tests.
    const auto webstorm = AppPresets::findBySlug("webstorm");
    ASSERT_TRUE(webstorm);
    EXPECT_EQ(webstorm->installedAppPath(), std::nullopt);
    // The second candidate lies in the test's temporary home.
    const QString toolbox = PathUtil::currentHome() + "/Applications/JetBrains Toolbox/WebStorm.app";
    ASSERT_TRUE(QDir().mkpath(toolbox));
    EXPECT_EQ(webstorm->installedAppPath(), toolbox);
    QDir(toolbox).removeRecursively();
}

// Both terminal presets carry no write or read paths, so expansion under any home yields empty
// lists.
TEST(AppPresetsTest, TerminalPresetsSuggestNoGrants)
{
    for (const QString& slug : { QStringLiteral("iterm"), QStringLiteral("terminal") }) {
        const auto preset = AppPresets::findBySlug(slug);
        ASSERT_TRUE(preset);
        const AppPreset expanded = preset->expanded("/Users/a");
        EXPECT_TRUE(expanded.writePaths.isEmpty());
        EXPECT_TRUE(expanded.readPaths.isEmpty());
    }
}

} // namespace
} // namespace tesmerin
