/*
 * Tests the folder-backed launcher store, where each launcher lives in its own JSON file. list
 * reflects files written behind the store's back. get finds a launcher by id, short name or name.
 * add writes or replaces a file after checking for clashes, and remove deletes it. The fixture
 * gives each test a fresh temporary tree and a store aimed at a launchers folder that does not
 * exist yet. Further tests cover reporting of unreadable files, sort order, error kinds and
 * messages, a permission failure, and the one-time move of a legacy default folder.
 */
#include "core/launcher/LauncherStore.h"
#include "core/util/FileSystemError.h"
#include "core/util/Uuid.h"

#include "support/TempHome.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace tesmerin;

namespace {

// Builds a launcher with a fresh random id, an app path made from the name and a fixed creation
// time. Leaving the short name unset lets Launcher::make fill in its default.
Launcher makeLauncher(const QString& name, const std::optional<QString>& shortName = std::nullopt)
{
    return Launcher::make(QUuid::createUuid(), name, shortName, "/Applications/" + name + ".app", {}, {}, {},
                          NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
                          QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
}

class LauncherStoreTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: folder needs tree, and store needs folder, so this
    // order must stay.
    test::TempHome tree;
    QString folder = tree.path(QStringLiteral("launchers"));
    LauncherStore store{folder};

    // add names a launcher's file after its id plus .json, and the tests check for files by that
    // name.
    QString fileOf(const Launcher& launcher) const { return Uuid::toString(launcher.id) + ".json"; }
    // Writes a launcher's encoded JSON under any file name, bypassing add and its clash checks.
    // This mimics files that were copied or edited by hand.
    void writeAs(const QString& fileName, const Launcher& launcher)
    {
        tree.write("launchers/" + fileName, launcher.encoded());
    }
    // Names come out in list order, so comparing them also checks the sort.
    QStringList names() const
    {
        QStringList result;
        for (const Launcher& launcher : store.list()) {
            result << launcher.name;
        }
        return result;
    }
};

TEST_F(LauncherStoreTest, MissingFolderListsNothingAndAddCreatesIt)
{
    // A missing folder is not an error: list is empty, get finds nothing, and add creates the
    // folder.
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(store.get(QStringLiteral("x")).has_value());
    const Launcher launcher = makeLauncher("Cursor");
    store.add(launcher);
    EXPECT_TRUE(QFile::exists(folder + "/" + fileOf(launcher)));
    EXPECT_EQ(store.get(QStringLiteral("cursor")), launcher);
}

// Only names ending in lower-case .json are read, so C.JSON and notes.txt are ignored without a
// report. Unparsable JSON and a directory named like a JSON file are reported in skippedFiles, in
// file-name order.
TEST_F(LauncherStoreTest, ReadsOnlyJsonFilesInNameOrderAndReportsUnreadableOnes)
{
    writeAs("b.json", makeLauncher("Bravo"));
    writeAs("a.json", makeLauncher("Alpha"));
    writeAs("C.JSON", makeLauncher("Charlie"));
    tree.write("launchers/notes.txt", "hello");
    tree.write("launchers/broken.json", "{ not json");
    tree.mkdir("launchers/folder.json");
    EXPECT_EQ(names(), (QStringList{"Alpha", "Bravo"}));
    EXPECT_EQ(store.skippedFiles(), (QStringList{"broken.json", "folder.json"}));

    // Copies of the store share what was skipped; a repaired file clears the list.
    const LauncherStore copy = store;
    QDir(tree.path("launchers/folder.json")).removeRecursively();
    writeAs("broken.json", makeLauncher("Delta"));
    // Listing through the copy refreshes the shared skipped list, so store reports it empty
    // without listing again. The count of three includes the repaired broken.json, now holding
    // Delta.
    EXPECT_EQ(copy.list().size(), 3u);
    EXPECT_TRUE(store.skippedFiles().isEmpty());
}

TEST_F(LauncherStoreTest, SortsByNameIgnoringCaseWithFileOrderForEqualNames)
{
    writeAs("1.json", makeLauncher("beta"));
    writeAs("2.json", makeLauncher("Alpha"));
    writeAs("3.json", makeLauncher("alpha"));
    EXPECT_EQ(names(), (QStringList{"Alpha", "alpha", "beta"}));
    writeAs("0.json", makeLauncher("alpha"));
    QFile::remove(tree.path("launchers/3.json"));
    EXPECT_EQ(names(), (QStringList{"alpha", "Alpha", "beta"}));
}

TEST_F(LauncherStoreTest, LookupPrefersIdThenShortNameThenName)
{
    Launcher byId = makeLauncher("First", QStringLiteral("first"));
    // This short name equals byId's id in lower case, yet the id lookups below still return byId.
    // So an id match beats a short-name match, and ids match in any case.
    Launcher shortNameIsAnId = makeLauncher("Second", Uuid::toString(byId.id).toLower());
    Launcher cursor = makeLauncher("cursor", QStringLiteral("editor"));
    Launcher upper = makeLauncher("Other", QStringLiteral("Cursor2"));
    for (const Launcher& launcher : {byId, shortNameIsAnId, cursor, upper}) {
        writeAs(fileOf(launcher), launcher);
    }
    EXPECT_EQ(store.get(Uuid::toString(byId.id).toLower())->id, byId.id);
    EXPECT_EQ(store.get(Uuid::toString(byId.id))->id, byId.id);
    // No short name is Cursor, so this matches the launcher named cursor by name, ignoring case. A
    // match is never by prefix, as the cursor2x lookup shows.
    EXPECT_EQ(store.get(QStringLiteral("Cursor"))->id, cursor.id);
    EXPECT_EQ(store.get(QStringLiteral("editor"))->id, cursor.id);
    EXPECT_EQ(store.get(QStringLiteral("Cursor2"))->id, upper.id);
    EXPECT_FALSE(store.get(QStringLiteral("cursor2x")).has_value());
}

TEST_F(LauncherStoreTest, SavingAgainReplacesTheFile)
{
    // A second add with the same id replaces the file instead of adding another launcher.
    Launcher launcher = makeLauncher("Code");
    store.add(launcher);
    launcher.readPaths = {"~/Documents"};
    store.add(launcher);
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list().front().readPaths, QStringList{"~/Documents"});
}

TEST_F(LauncherStoreTest, RefusesShortNamesAnotherLauncherAnswersTo)
{
    store.add(makeLauncher("Visual Studio Code", QStringLiteral("code")));
    const Launcher clash = makeLauncher("Other", QStringLiteral("code"));
    try {
        store.add(clash);
        FAIL() << "expected a conflict";
    } catch (const LauncherStoreError& error) {
        // The error compares equal to one built for the same short name. Its message is German
        // with typographic quotes and is checked byte for byte.
        EXPECT_EQ(error, LauncherStoreError::duplicateShortName(QStringLiteral("code")));
        EXPECT_STREQ(error.what(), "Ein Launcher mit dem Kurznamen „code“ existiert bereits.");
    }
    EXPECT_EQ(store.list().size(), 1u);
}

TEST_F(LauncherStoreTest, ConflictWithALauncherOfTheSameNameNamesIt)
{
    // The new launcher clashes with an existing launcher called Code. The error reports that name
    // through conflictingName and uses a message that also gives the short name.
    store.add(makeLauncher("Code", QStringLiteral("vscode")));
    try {
        store.add(makeLauncher("Code", QStringLiteral("code")));
        FAIL() << "expected a conflict";
    } catch (const LauncherStoreError& error) {
        EXPECT_EQ(error.conflictingName(), std::optional<QString>(QStringLiteral("Code")));
        EXPECT_STREQ(error.what(), "Ein Launcher namens „Code“ existiert bereits (Kurzname „code“).");
    }
}

TEST_F(LauncherStoreTest, ShortNameEqualToAnotherLaunchersNameConflicts)
{
    store.add(makeLauncher("Zed", QStringLiteral("z")));
    // A short name is also checked against other launchers' names without regard to case, so ZED
    // clashes with Zed.
    EXPECT_THROW(store.add(makeLauncher("Other", QStringLiteral("ZED"))), LauncherStoreError);
}

TEST_F(LauncherStoreTest, RemoveDeletesTheFileOrFailsWithNotFound)
{
    const Launcher launcher = makeLauncher("Cursor");
    store.add(launcher);
    // remove resolves its argument as get does, here by name. An unknown argument throws notFound,
    // and the message quotes the argument.
    store.remove(QStringLiteral("cursor"));
    EXPECT_TRUE(store.list().empty());
    try {
        store.remove(QStringLiteral("ghost"));
        FAIL() << "expected notFound";
    } catch (const LauncherStoreError& error) {
        EXPECT_EQ(error.kind(), LauncherStoreError::Kind::notFound);
        EXPECT_STREQ(error.what(), "Launcher nicht gefunden: ghost");
    }
}

// The file here is not named after the id. add writes the id-named file and deletes the stray one.
// remove deletes every file holding that id, so two copies leave an empty folder.
TEST_F(LauncherStoreTest, LauncherFromAFileOfAnotherNameIsSavedAndRemovedCleanly)
{
    Launcher launcher = makeLauncher("Copied");
    writeAs("copy of launcher.json", launcher);
    ASSERT_EQ(store.get(QStringLiteral("copied")), launcher);

    launcher.name = QStringLiteral("Copied Again");
    store.add(launcher);
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_FALSE(QFile::exists(tree.path("launchers/copy of launcher.json")));

    writeAs("another copy.json", launcher);
    store.remove(Uuid::toString(launcher.id));
    EXPECT_TRUE(store.list().empty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(LauncherStoreTest, UnreadableFolderIsAFileSystemError)
{
    // The folder must exist, because a missing folder lists as empty instead of failing.
    tree.mkdir("launchers");
    // Everyone may pass through the tree; nobody but root may list the store's folder.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0);
    // The lambda reports true only when list throws FileSystemError for the user who may not read
    // the folder.
    EXPECT_TRUE(test::asUnprivilegedUser([this] {
        try {
            store.list();
            return false;
        } catch (const FileSystemError&) {
            return true;
        }
    }));
    // Read and write rights come back so the temporary tree can be listed and deleted afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
}

// A default-constructed store uses a fixed folder under Library/Application Support in the home.
// When only the legacy folder exists, the whole legacy folder moves there, unrelated files such as
// the marker included.
TEST(LauncherStoreDefaultFolder, MovesTheLegacySupportFolderOnce)
{
    const QString home = QDir::homePath(); // the temporary home of the test program
    const QString support = home + "/Library/Application Support";
    // Starts from a known state, since this home is shared by the whole test program.
    QDir(support).removeRecursively();
    QDir().mkpath(support + "/Quennel/launchers");
    QFile marker(support + "/Quennel/launchers/marker.txt");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const LauncherStore store;
    EXPECT_EQ(store.directory(), support + "/Tesmerin/launchers");
    EXPECT_TRUE(QFile::exists(support + "/Tesmerin/launchers/marker.txt"));
    EXPECT_FALSE(QFile::exists(support + "/Quennel"));

    // With both folders present nothing moves.
    QDir().mkpath(support + "/Quennel");
    const LauncherStore again;
    EXPECT_TRUE(QFile::exists(support + "/Quennel"));
    EXPECT_TRUE(QFile::exists(support + "/Tesmerin/launchers/marker.txt"));
    // Cleans up so other tests in the same program see no leftover folders.
    QDir(support).removeRecursively();
}

TEST(LauncherStoreDefaultFolder, ExplicitFolderSkipsTheMigration)
{
    test::TempHome tree;
    const QString legacy = tree.mkdir("Legacy");
    // Passing both the folder and the legacy path skips the move, and the legacy folder stays in
    // place.
    const LauncherStore store(tree.path("mine"), legacy);
    EXPECT_EQ(store.directory(), tree.path("mine"));
    EXPECT_TRUE(QFile::exists(legacy));
}

} // namespace
