/*
 * Tests how a ShellConfiguration merges its own shell definitions with the built-in table and
 * resolves a shell path and optional slug to one definition, and how ShellConfigurationStore saves
 * and loads that configuration as JSON under a temporary home. Each store test makes a fresh store
 * for the same TempHome, so a save and a later load meet only through the file on disk. Loading is
 * expected to turn any missing, malformed or incompletely typed file into the default
 * configuration without touching it. Saving is expected to move an undecodable or unreadable file
 * aside under a timestamped name first, and to throw FileSystemError while leaving the previous
 * file in place when it cannot write.
 */
#include "core/shell/ShellConfigurationStore.h"
#include "core/util/FileSystemError.h"

#include "support/TempHome.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tesmerin {
namespace {

// Starts from what unknown() derives for a path ending in the first executable name, then
// overrides slug, display name and executable names, so a test can tell its own definitions from
// built-ins by the "Own " prefix of the display name.
ShellDefinition ownDefinition(const QString& slug, const QStringList& executableNames)
{
    ShellDefinition definition = ShellDefinition::unknown("/x/" + executableNames.value(0));
    definition.slug = slug;
    definition.displayName = "Own " + slug;
    definition.executableNames = executableNames;
    return definition;
}

// Reduces definitions to their slugs in order, so a single list comparison checks both ordering
// and duplicates.
QStringList slugs(const QList<ShellDefinition>& definitions)
{
    QStringList out;
    for (const ShellDefinition& definition : definitions) {
        out << definition.slug;
    }
    return out;
}

TEST(ShellConfigurationDefinitions, OwnDefinitionsComeFirstAndReplaceBuiltInsOfTheSameSlug)
{
    ShellConfiguration configuration;
    // With no own definitions the merged list is exactly the built-in table.
    EXPECT_EQ(configuration.allDefinitions(), ShellDefinition::builtIn());

    // Two own entries share the slug custom:a, and the own zsh shares its slug with a built-in.
    configuration.definitions
        = { ownDefinition("custom:a", { "a" }), ownDefinition("zsh", { "zsh" }), ownDefinition("custom:a", { "a2" }) };
    const QList<ShellDefinition> all = configuration.allDefinitions();
    // Own definitions come first and both custom:a entries survive, so duplicates among own
    // definitions are not collapsed, while the built-in zsh is dropped from the rest of the list.
    EXPECT_EQ(slugs(all),
        (QStringList{ "custom:a", "zsh", "custom:a", "bash", "fish", "nushell", "ksh", "sh", "tcsh", "elvish", "xonsh",
            "pwsh" }));
    // The zsh at index 1 is the own one, not the built-in.
    EXPECT_EQ(all.at(1).displayName, "Own zsh");
}

TEST(ShellConfigurationDefinitions, LooksUpBySlugThenByExecutableName)
{
    ShellConfiguration configuration;
    // The own zsh shadows the built-in zsh, and custom:fancy claims the executable name bash
    // without taking its slug.
    configuration.definitions = { ownDefinition("zsh", { "zsh" }), ownDefinition("custom:fancy", { "bash" }) };
    // Traced order: a slug naming a definition wins over the path (bash path with slug zsh gives
    // own zsh); with no slug the executable name decides and own definitions are searched first
    // (custom:fancy); a slug of an unshadowed built-in gives that built-in; an unknown slug falls
    // back to matching the path and then to an unknown definition named custom:<last component>.
    // Slug lookup is case-sensitive, since ZSH finds nothing.
    const struct {
        const char* path;
        std::optional<QString> slug;
        const char* expectedSlug;
        const char* expectedName;
    } cases[] = {
        { "/bin/zsh", QString("zsh"), "zsh", "Own zsh" },
        { "/bin/bash", QString("zsh"), "zsh", "Own zsh" },
        { "/bin/bash", std::nullopt, "custom:fancy", "Own custom:fancy" },
        { "/bin/bash", QString("bash"), "bash", "bash" },
        { "/bin/fish", QString("no-such-slug"), "fish", "fish" },
        { "/opt/bin/weird", QString("no-such-slug"), "custom:weird", "weird" },
        { "/opt/bin/weird", QString("ZSH"), "custom:weird", "weird" },
    };
    for (const auto& c : cases) {
        const ShellDefinition found = configuration.definition(c.path, c.slug);
        EXPECT_EQ(found.slug, c.expectedSlug) << c.path << " " << c.slug.value_or("-").toStdString();
        EXPECT_EQ(found.displayName, c.expectedName) << c.path;
    }
}

// Each test gets its own temporary home; store() passes no explicit file, so the store derives its
// default path from that home, which file() spells out.
class ShellConfigurationStoreTest : public ::testing::Test {
protected:
    test::TempHome home;
    QString file() const { return home.path("Library/Application Support/Tesmerin/shell.json"); }
    ShellConfigurationStore store() const { return ShellConfigurationStore(std::nullopt, home.path()); }

    // Sets every default away from its default value and adds an own definition with a sandboxed
    // startup file and a history file name, so a round trip that lost any of them would fail the
    // equality checks.
    static ShellConfiguration sample()
    {
        ShellConfiguration configuration;
        configuration.defaults.shellPath = "/bin/zsh";
        configuration.defaults.loginShell = false;
        configuration.defaults.startupFiles = { "~/.zshrc", "/etc/zshrc" };
        configuration.defaults.sandboxConfiguration = false;
        ShellDefinition own = ownDefinition("custom:own", { "own" });
        own.startupFiles = { ShellStartupFile{ "~/.ownrc", QString("ownrc") } };
        own.historyFileName = ".own_history";
        configuration.definitions = { own };
        return configuration;
    }

    // Gives the store's folder `mode` and lets every user reach it, for the saves run as an unprivileged user.
    void setFolderMode(mode_t mode) const
    {
        // A fatal ASSERT here returns only from this helper, not from the calling test, so the
        // test goes on after a failed chmod.
        for (const QString& folder : { home.path(), home.path("Library"), home.path("Library/Application Support") }) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(home.path("Library/Application Support/Tesmerin")).constData(), mode), 0);
    }

    // Lists only files in the store folder, so tests can count the live file and the copies set
    // aside.
    QStringList entries() const
    {
        return QDir(home.path("Library/Application Support/Tesmerin")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

TEST_F(ShellConfigurationStoreTest, DefaultFileLiesInTheSupportFolder)
{
    // Without an explicit file the store lands in the support folder; an explicit path is used as
    // given.
    EXPECT_EQ(store().file, file());
    EXPECT_EQ(ShellConfigurationStore(QString("/x/y.json")).file, "/x/y.json");
}

TEST_F(ShellConfigurationStoreTest, SaveCreatesTheFolderAndLoadReadsItBack)
{
    ASSERT_FALSE(QFile::exists(file()));
    // The folder does not exist yet, so save has to create the whole path.
    store().save(sample());
    EXPECT_EQ(store().load(), sample());

    const QByteArray bytes = home.read("Library/Application Support/Tesmerin/shell.json");
    // The stored text is expected indented by two spaces, with defaults before definitions and
    // loginShell before sandboxConfiguration, the forward slash written escaped, and optional
    // fields left out when unset.
    EXPECT_TRUE(bytes.contains("\n  \"defaults\" : {"));
    EXPECT_LT(bytes.indexOf("\"defaults\""), bytes.indexOf("\"definitions\""));
    EXPECT_LT(bytes.indexOf("\"loginShell\""), bytes.indexOf("\"sandboxConfiguration\""));
    EXPECT_TRUE(bytes.contains("\"~\\/.zshrc\""));
    EXPECT_FALSE(bytes.contains("workingDirectory"));
    EXPECT_FALSE(bytes.contains("historyFileVariable"));

    // Saving over a readable file replaces it, so the folder still holds only shell.json and no
    // aside copy.
    ShellConfiguration changed = sample();
    changed.definitions.clear();
    store().save(changed);
    EXPECT_EQ(store().load(), changed);
    EXPECT_EQ(entries(), QStringList{ "shell.json" });
}

TEST_F(ShellConfigurationStoreTest, BrokenOrIncompleteFilesLoadAsTheDefaultConfiguration)
{
    // A default-constructed configuration is the fallback: default settings and no own
    // definitions.
    const ShellConfiguration fallback;
    EXPECT_EQ(fallback.defaults, ShellSettings());
    EXPECT_TRUE(fallback.definitions.isEmpty());
    EXPECT_EQ(store().load(), fallback) << "missing file";

    // Each case breaks one thing: syntax, root type, a missing top-level key, a wrong container
    // type, a mistyped setting, a definition missing a required field, or a definition that is no
    // object. All must load as the fallback, so a single bad entry discards the whole file rather
    // than just that entry.
    const struct {
        const char* what;
        const char* content;
    } cases[] = {
        { "not JSON", "{ nope" },
        { "not an object", "[]" },
        { "defaults without definitions", R"({"defaults":{"shellPath":"/bin/bash","loginShell":false}})" },
        { "definitions without defaults", R"({"definitions":[]})" },
        { "defaults not an object", R"({"defaults":[],"definitions":[]})" },
        { "definitions not an array", R"({"defaults":{},"definitions":{}})" },
        { "mistyped setting", R"({"defaults":{"loginShell":"yes"},"definitions":[]})" },
        { "definition without sourceCommand",
            R"({"defaults":{},"definitions":[{"slug":"a","displayName":"a","executableNames":[],"loginArguments":[],
             "interactiveArguments":[],"startupFiles":[],"configDirectoryVariables":[]}]})" },
        { "definition that is no object", R"({"defaults":{},"definitions":["zsh"]})" },
    };
    for (const auto& c : cases) {
        // Rewritten each round, so the cases do not depend on one another.
        home.write("Library/Application Support/Tesmerin/shell.json", c.content);
        EXPECT_EQ(store().load(), fallback) << c.what;
        EXPECT_EQ(home.read("Library/Application Support/Tesmerin/shell.json"), QByteArray(c.content))
            << "load leaves the file alone: " << c.what;
    }
}

TEST_F(ShellConfigurationStoreTest, EmptyDefaultsObjectReadsAsDefaultSettingsAndExtraKeysAreIgnored)
{
    // An empty defaults object is valid and yields default settings, and the unknown key "future"
    // is ignored instead of failing the decode.
    home.write("Library/Application Support/Tesmerin/shell.json", R"({"defaults":{},"definitions":[],"future":true})");
    const ShellConfiguration loaded = store().load();
    // By default, login shell and sandboxed configuration are on, the lists are empty and the
    // optional paths are unset.
    EXPECT_TRUE(loaded.defaults.loginShell);
    EXPECT_TRUE(loaded.defaults.sandboxConfiguration);
    EXPECT_TRUE(loaded.defaults.startupFiles.isEmpty());
    EXPECT_TRUE(loaded.defaults.toolPaths.isEmpty());
    EXPECT_FALSE(loaded.defaults.shellPath || loaded.defaults.definitionSlug || loaded.defaults.workingDirectory);
    EXPECT_TRUE(loaded.definitions.isEmpty());
}

TEST_F(ShellConfigurationStoreTest, SavingOverAnUndecodableFileKeepsItAside)
{
    // Valid JSON whose definition lacks required fields, so load treats it as broken and save must
    // not simply discard it.
    const QByteArray broken = R"({"defaults":{},"definitions":[{"slug":"precious"}]})";
    home.write("Library/Application Support/Tesmerin/shell.json", broken);
    // A fixed UTC moment makes the aside name predictable: shell.json plus ".unreadable-" plus a
    // compact UTC stamp of that moment ending in Z.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

    store().save(sample(), now);
    EXPECT_EQ(store().load(), sample());
    EXPECT_EQ(entries(), (QStringList{ "shell.json", "shell.json.unreadable-20260304T050607Z" }));
    EXPECT_EQ(home.read("Library/Application Support/Tesmerin/shell.json.unreadable-20260304T050607Z"), broken);

    // A second broken file at the same moment gets a name of its own; a readable file is simply replaced.
    home.write("Library/Application Support/Tesmerin/shell.json", "garbage");
    // Same moment as before, so the first aside name is taken and the expected name gains the
    // suffix -2.
    store().save(sample(), now);
    EXPECT_EQ(home.read("Library/Application Support/Tesmerin/shell.json.unreadable-20260304T050607Z-2"),
        QByteArray("garbage"));
    // shell.json now holds the readable sample, so this save overwrites it without a new aside,
    // leaving three entries: the live file and two asides.
    store().save(ShellConfiguration{}, now);
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(store().load(), ShellConfiguration{});
}

// Read permissions do not bind the superuser, so as root the save runs in a child as an unprivileged user.
TEST_F(ShellConfigurationStoreTest, SavingOverAFileItMayNotReadKeepsItAside)
{
    // Valid content, so only the missing read permission makes this file unloadable.
    const QByteArray precious = R"({"defaults":{},"definitions":[]})";
    home.write("Library/Application Support/Tesmerin/shell.json", precious);
    // The open folder lets the unprivileged child create both the aside and the new file, while
    // mode 0 on the file stops it from reading the file.
    setFolderMode(0777);
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0), 0);
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // Turns a FileSystemError into false, so EXPECT_TRUE can check the result handed back by
    // asUnprivilegedUser.
    const auto saves = [&] {
        try {
            store().save(sample(), now);
            return true;
        } catch (const FileSystemError&) {
            return false;
        }
    };
    EXPECT_TRUE(test::asUnprivilegedUser(saves));
    EXPECT_EQ(entries(), (QStringList{ "shell.json", "shell.json.unreadable-20260304T050607Z" }));
    const QString aside = file() + ".unreadable-20260304T050607Z";
    // The aside and then the live file are given read permission before their contents are
    // checked.
    ASSERT_EQ(::chmod(QFile::encodeName(aside).constData(), 0600), 0);
    EXPECT_EQ(home.read("Library/Application Support/Tesmerin/shell.json.unreadable-20260304T050607Z"), precious);
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0600), 0);
    EXPECT_EQ(store().load(), sample());
}

TEST_F(ShellConfigurationStoreTest, FailuresAreReportedAndLeaveThePreviousFile)
{
    // A file where the folder should be: the folder cannot be created.
    home.write("blocker", "x");
    // The parent path runs through a regular file, so the folder cannot be created and save must
    // throw.
    const ShellConfigurationStore blocked(home.path("blocker/shell.json"));
    EXPECT_THROW(blocked.save(sample()), FileSystemError);

    // A folder the user may not write to.
    store().save(sample());
    // 0555 denies writing in the folder, and the save just before it left sample() as the previous
    // file.
    setFolderMode(0555);
    // Runs unprivileged because the superuser would ignore the folder mode; the lambda returns
    // true only when save throws.
    EXPECT_TRUE(test::asUnprivilegedUser([this] {
        try {
            store().save(ShellConfiguration{});
            return false;
        } catch (const FileSystemError&) {
            return true;
        }
    }));
    // Gives the owner write access back before checking that the failed save left the earlier file
    // unchanged.
    setFolderMode(0700);
    EXPECT_EQ(store().load(), sample());
}

} // namespace
} // namespace tesmerin
