/*
 * Tests for LauncherViewModel, which loads launchers from a LauncherStore folder under a temporary
 * home, saves and removes them, keeps their dock starter bundles in step and reports failures
 * through errorMessage. The helpers build a fresh store or generator value over the same folders
 * each time, so files written through one are seen by the model and by later checks. Table tests
 * delete the launcher and Applications folders at the start of every case, because the temporary
 * home lives for the whole test. The tests also pin down that errorMessage survives later
 * successful operations until it is set from outside.
 */
#include "app/models/LauncherViewModel.h"

#include "app/l10n/L10n.h"
#include "core/util/Uuid.h"
#include "platform/UserDefaults.h"
#include "support/SignalCount.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace tesmerin {
namespace {

using test::TempHome;

class LauncherViewModelTest : public ::testing::Test {
protected:
    Launcher launcher(const QString& name, const QString& shortName) const
    {
        // A fresh id each call and a fixed creation date keep launchers comparable by value; the
        // app path does not need to exist for these tests.
        return Launcher::make(QUuid::createUuid(), name, shortName, home.path("Apps/Example.app"), {}, {}, {},
            NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
            QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }

    LauncherStore store() const { return LauncherStore(home.path("launchers")); }

    DockStarterGenerator starters() const
    {
        return DockStarterGenerator(home.path("Applications/Tesmerin"), home.path("Tesmerin.app"));
    }

    std::unique_ptr<LauncherViewModel> makeModel()
    {
        return std::make_unique<LauncherViewModel>(
            store(), home.path(), starters(), LauncherViewModel::AppIcon(), l10n);
    }

    QStringList starterBundles() const
    {
        // The names of the generated starter bundles, sorted, so each test can see which starters
        // exist after an operation.
        return QDir(home.path("Applications/Tesmerin")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QStringList names(const LauncherViewModel& model) const
    {
        QStringList result;
        for (const Launcher& entry : model.launchers()) {
            result << entry.name;
        }
        return result;
    }

    TempHome home;
    UserDefaults defaults{ home.path("defaults.json") };
    L10n l10n{ defaults, [] { return QStringList{ QStringLiteral("en") }; } };
};

TEST_F(LauncherViewModelTest, ListsTheStoreAtCreationWithoutError)
{
    store().add(launcher("Zeta", "zeta"));
    store().add(launcher("Alpha", "alpha"));
    const auto model = makeModel();
    // Added as Zeta then Alpha, but listed sorted by name.
    EXPECT_EQ(names(*model), (QStringList{ "Alpha", "Zeta" }));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(LauncherViewModelTest, SavingANewLauncherAddsItWithoutDockStarterWork)
{
    const auto model = makeModel();
    test::SignalCount changed(model.get(), &LauncherViewModel::launchersChanged);
    EXPECT_TRUE(model->save(launcher("Mail", "mail")));
    EXPECT_EQ(names(*model), (QStringList{ "Mail" }));
    EXPECT_GE(changed.count, 1);
    // Saving a new launcher must not generate a starter.
    EXPECT_TRUE(starterBundles().isEmpty());
}

TEST_F(LauncherViewModelTest, RenamingKeepsTheDockStarterInStepOnlyWhenOneExistsAndTheNameChanged)
{
    struct Case {
        const char* name;
        bool hasStarter;
        QString newName;
        QStringList expectedStarters;
    };
    // A starter is renamed only if one existed and the name changed. "Post Office" gives
    // post-office.app. Keeping "Mail" leaves mail.app, and a launcher without a starter gets none
    // on rename.
    const std::vector<Case> cases{
        { "renamed with starter", true, "Post Office", { "post-office.app" } },
        { "renamed without starter", false, "Post Office", {} },
        { "same name with starter", true, "Mail", { "mail.app" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears starters and stored launchers so each case starts from a single freshly added
        // launcher.
        QDir(home.path("Applications")).removeRecursively();
        QDir(home.path("launchers")).removeRecursively();
        const Launcher original = launcher("Mail", "mail");
        store().add(original);
        if (c.hasStarter) {
            starters().generate(original, std::nullopt);
        }
        const auto model = makeModel();
        Launcher changed = original;
        changed.name = c.newName;
        changed.readPaths = { "~/Documents" };

        EXPECT_TRUE(model->save(changed));
        EXPECT_EQ(starterBundles(), c.expectedStarters);
        // The saved launcher, including its changed read paths, replaces the listed one unchanged.
        EXPECT_EQ(model->launchers().at(0), changed);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

TEST_F(LauncherViewModelTest, ARefusedSaveSetsTheErrorAndKeepsTheList)
{
    store().add(launcher("Mail", "mail"));
    const auto model = makeModel();
    const std::vector<Launcher> before = model->launchers();

    // A different launcher reusing the short name "mail" is refused. The list stays as before and
    // the store's reason is wrapped in the saving prefix.
    EXPECT_FALSE(model->save(launcher("Other", "mail")));
    EXPECT_EQ(model->launchers(), before);
    EXPECT_EQ(
        model->errorMessage(), QStringLiteral("Saving failed: A launcher with the short name “mail“ already exists."));
}

TEST_F(LauncherViewModelTest, LoadFailureKeepsThePreviousListAndAnErrorSurvivesLaterReloads)
{
    store().add(launcher("Mail", "mail"));
    const auto model = makeModel();
    ASSERT_EQ(names(*model), (QStringList{ "Mail" }));

    QDir(home.path("launchers")).removeRecursively();
    // Replaces the launchers folder with a plain file so loading fails; the model keeps its
    // previous list and sets a load error.
    home.write("launchers", "not a folder");
    model->reload();
    EXPECT_EQ(names(*model), (QStringList{ "Mail" }));
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Launchers could not be loaded: ")));

    const std::optional<QString> loadError = model->errorMessage();
    QFile::remove(home.path("launchers"));
    // With the file gone the load succeeds with an empty list. The earlier error is still
    // reported, because a successful reload does not clear it.
    model->reload();
    EXPECT_TRUE(model->launchers().empty());
    EXPECT_EQ(model->errorMessage(), loadError);
}

TEST_F(LauncherViewModelTest, UnreadableFilesAreNamedInTheError)
{
    store().add(launcher("Mail", "mail"));
    // Both unreadable files are skipped and named in sorted order, while the valid launcher still
    // loads.
    home.write("launchers/broken.json", "{");
    home.write("launchers/also-broken.json", "[]");
    const auto model = makeModel();
    EXPECT_EQ(names(*model), (QStringList{ "Mail" }));
    EXPECT_EQ(model->errorMessage(),
        QStringLiteral("Some launcher files could not be read and were skipped: also-broken.json, broken.json"));
}

TEST_F(LauncherViewModelTest, RemovingDeletesTheFileAndTheDockStarter)
{
    const Launcher mail = launcher("Mail", "mail");
    store().add(mail);
    store().add(launcher("Notes", "notes"));
    starters().generate(mail, std::nullopt);
    const auto model = makeModel();

    // Removal deletes the launcher's stored file and its starter bundle, and leaves the other
    // launcher listed.
    model->remove(mail);
    EXPECT_EQ(names(*model), (QStringList{ "Notes" }));
    EXPECT_FALSE(store().get(Uuid::toString(mail.id)).has_value());
    EXPECT_TRUE(starterBundles().isEmpty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(LauncherViewModelTest, RemovingAnUnknownLauncherReportsIt)
{
    const auto model = makeModel();
    const Launcher ghost = launcher("Ghost", "ghost");
    // The store's not-found text, which includes the id, is wrapped in the removing prefix.
    model->remove(ghost);
    EXPECT_EQ(
        model->errorMessage(), QStringLiteral("Removing failed: Launcher not found: ") + Uuid::toString(ghost.id));
}

TEST_F(LauncherViewModelTest, SetAccessMovesOnePathIntoExactlyOneZone)
{
    const QString h = home.path();
    struct Case {
        const char* name;
        QStringList read, write, blocked;
        QString path;
        std::optional<ProtectionView::Access> access;
        QStringList expectedRead, expectedWrite, expectedBlocked;
    };
    // setAccess normalises the path by expanding ~ and dropping . and .. and a trailing slash. It
    // then removes the path from all three zones in any stored form and appends it to the chosen
    // zone, or to none when access is nullopt. For example /opt/./tmp/../data/ becomes /opt/data,
    // leaves read and lands in blocked. The other entries keep their order, and the moved path
    // goes last.
    const std::vector<Case> cases{
        { "tilde path into write", { "~/Documents", "/opt/data" }, {}, {}, "~/Documents",
            ProtectionView::Access::writable, { "/opt/data" }, { h + "/Documents" }, {} },
        { "redundant components replace the stored form", { "/opt/data" }, { "/srv/x" }, {}, "/opt/./tmp/../data/",
            ProtectionView::Access::invisible, {}, { "/srv/x" }, { "/opt/data" } },
        { "in two lists ends in one", { "~/Code" }, { h + "/Code" }, {}, h + "/Code", ProtectionView::Access::readOnly,
            { h + "/Code" }, {}, {} },
        { "absent access leaves every zone", { "~/a" }, { "~/a", "~/b" }, { "~/a" }, "~/a", std::nullopt, {}, { "~/b" },
            {} },
        { "home itself", {}, {}, {}, "~", ProtectionView::Access::readOnly, { h }, {}, {} },
        { "order of the others is kept", { "/x", "/y", "/z" }, {}, {}, "/y", ProtectionView::Access::readOnly,
            { "/x", "/z", "/y" }, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.path("launchers")).removeRecursively();
        Launcher original = launcher("Mail", "mail");
        original.readPaths = c.read;
        original.writePaths = c.write;
        original.blockedPaths = c.blocked;
        store().add(original);
        const auto model = makeModel();

        // Applies the change to the launcher as stored and saves it, so the model's single entry
        // is the result.
        model->setAccess(c.path, c.access, original);
        ASSERT_EQ(model->launchers().size(), 1u);
        const Launcher& saved = model->launchers().front();
        EXPECT_EQ(saved.readPaths, c.expectedRead);
        EXPECT_EQ(saved.writePaths, c.expectedWrite);
        EXPECT_EQ(saved.blockedPaths, c.expectedBlocked);
    }
}

TEST_F(LauncherViewModelTest, ErrorMessageIsClearedOnlyFromOutside)
{
    const auto model = makeModel();
    model->remove(launcher("Ghost", "ghost"));
    ASSERT_TRUE(model->errorMessage().has_value());
    test::SignalCount changed(model.get(), &LauncherViewModel::errorMessageChanged);
    EXPECT_TRUE(model->save(launcher("Mail", "mail")));
    // The successful save keeps the earlier error instead of clearing it.
    EXPECT_TRUE(model->errorMessage().has_value());
    model->setErrorMessage(std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Only the explicit setErrorMessage emitted the change signal; the save emitted none.
    EXPECT_EQ(changed.count, 1);
}

} // namespace
} // namespace tesmerin
