/*
 * Tests LauncherExecutableNameCache::name. It gives a launcher's executable name from the
 * CFBundleExecutable key in the bundle's Info.plist. When the bundle is missing, is a file, has an
 * unreadable plist or names no executable, it falls back to the last path component without its
 * final suffix. Results are cached per application path as spelled, so the first answer for a path
 * stays after the bundle changes, while another spelling is looked up afresh.
 */
#include "app/flow/LauncherExecutableNameCache.h"
#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>

namespace tesmerin {
namespace {

// The cache lives for the whole test program, so every test uses bundles in its own fresh folder.
class LauncherExecutableNameCacheTest : public ::testing::Test {
protected:
    // Writes only an Info.plist naming the executable and returns the bundle's folder.
    QString bundle(const QString& name, const QString& executable) const
    {
        home.write(name + "/Contents/Info.plist", test::infoPlistXml({ { "CFBundleExecutable", executable } }));
        return home.path(name);
    }

    static Launcher launcher(const QString& appPath)
    {
        // Each call makes a new id, so a name shared across calls shows the cache is keyed by
        // path, not by launcher.
        Launcher launcher;
        launcher.id = QUuid::createUuid();
        launcher.name = QStringLiteral("Beispiel");
        launcher.appPath = appPath;
        return launcher;
    }

    test::TempHome home;
};

TEST_F(LauncherExecutableNameCacheTest, namesTheBundlesExecutableOrFallsBackToTheFileName)
{
    // A truncated plist that cannot be parsed.
    home.write("Broken.app/Contents/Info.plist", "<plist");
    const QString broken = home.path("Broken.app");
    // Only the last suffix is stripped, so "My.Cool.app" gives "My.Cool", and a name without a
    // suffix stays whole.
    const struct {
        QString appPath;
        const char* expected;
    } cases[] = {
        { bundle("Example.app", "RealName"), "RealName" },
        { home.path("Gone.app"), "Gone" },
        { home.path("My.Cool.app"), "My.Cool" },
        { home.write("Plain.app", "a file, not a bundle"), "Plain" },
        { broken, "Broken" },
        { bundle("NoExecutable.app", ""), "NoExecutable" },
        { home.path("Folder/Noext"), "Noext" },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(LauncherExecutableNameCache::name(launcher(row.appPath)), row.expected) << row.appPath.toStdString();
    }
}

TEST_F(LauncherExecutableNameCacheTest, keepsTheFallbackNameWhenTheBundleComesBack)
{
    const QString appPath = home.path("Later.app");
    EXPECT_EQ(LauncherExecutableNameCache::name(launcher(appPath)), "Later");
    bundle("Later.app", "Real");
    // The fallback is cached too, so the bundle created in between is never read.
    EXPECT_EQ(LauncherExecutableNameCache::name(launcher(appPath)), "Later");
}

TEST_F(LauncherExecutableNameCacheTest, launchersWithOneApplicationPathShareTheName)
{
    const QString appPath = bundle("Shared.app", "first");
    EXPECT_EQ(LauncherExecutableNameCache::name(launcher(appPath)), "first");
    // The plist is rewritten, but the cached name for this exact path stays.
    bundle("Shared.app", "second");
    EXPECT_EQ(LauncherExecutableNameCache::name(launcher(appPath)), "first");
    // Another spelling of the same folder is another key.
    EXPECT_EQ(LauncherExecutableNameCache::name(launcher(appPath + "/../Shared.app")), "second");
}

} // namespace
} // namespace tesmerin
