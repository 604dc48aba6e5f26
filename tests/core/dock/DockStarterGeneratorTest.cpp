/*
 * Exercises DockStarterGenerator, which turns a Launcher into a small app bundle inside a starters
 * folder. The bundle and executable names come from the launcher's names. The bundle holds a bash
 * script that execs the main application with --run-launcher and the launcher id, an XML
 * Info.plist, and an icns icon with one frame per iconSet entry and a badge drawn in the lower
 * right. The helpers list files, read icns frames and flatten the plist through libplist, so whole
 * outputs can be compared. Further tests cover regeneration, removal, error propagation, cleanup
 * after a failed write and locating the main app.
 */
#include "core/dock/DockStarterGenerator.h"

#include "core/util/FileSystemError.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>

#include <plist/plist.h>

#include <memory>
#include <sys/stat.h>

using namespace tesmerin;

namespace {

// A fixed id lets the test spell out the script text and the bundle identifier literally.
const QUuid launcherId = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));

// Only the name, short name and id vary. All other launcher fields are held constant, so the
// generator's output depends on these three alone.
Launcher launcherNamed(const QString& name, const std::optional<QString>& shortName, const QUuid& id = launcherId)
{
    return Launcher::make(id, name, shortName, QStringLiteral("/Applications/Code.app"), {}, {}, {},
        NetworkPolicy::unrestricted, std::nullopt, std::nullopt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

// Returns the entries below the folder that are not folders, hidden ones included, as sorted paths
// relative to it. mid(size + 1) strips the folder and its slash.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isDir()) {
            files.append(path.mid(folder.size() + 1));
        }
    }
    files.sort();
    return files;
}

// Reads the frames of an icns file in order and returns their sizes. It stops early if a frame
// cannot be reached, which makes the later comparison fail.
QList<QSize> icnsSizes(const QString& path)
{
    QImageReader reader(path, "icns");
    QList<QSize> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) {
            break;
        }
        sizes.append(reader.read().size());
    }
    return sizes;
}

using PlistPtr = std::unique_ptr<void, void (*)(plist_t)>;

// Owning the tree means plist_free runs on every return path. root stays null when the XML does
// not parse.
PlistPtr parsePlist(const QByteArray& xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    return PlistPtr(root, plist_free);
}

// The dictionary flattened to "key=s:value" / "key=b:true" lines, in the file's order.
QStringList plistEntries(const QByteArray& xml)
{
    const PlistPtr root = parsePlist(xml);
    QStringList entries;
    // A failed parse or a non-dictionary root yields an empty list, so the test fails by
    // comparison instead of dereferencing null.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return entries;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The iterator signals the end by leaving key null. Keys and string values come back as
        // heap copies, which are released with free.
        plist_dict_next_item(root.get(), it, &key, &value);
        if (!key) {
            break;
        }
        QString entry = QString::fromUtf8(key) + QLatin1Char('=');
        // Values that are neither strings nor booleans appear as a bare "key=".
        if (plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            entry += QStringLiteral("s:") + QString::fromUtf8(text);
            free(text);
        } else if (plist_get_node_type(value) == PLIST_BOOLEAN) {
            uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            entry += flag ? QStringLiteral("b:true") : QStringLiteral("b:false");
        }
        entries.append(entry);
        free(key);
    }
    free(it);
    return entries;
}

// Each channel, alpha included, may differ by up to 3 to absorb antialiasing and rounding in the
// rendered icon.
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) <= 3 && std::abs(actual.green() - expected.green()) <= 3
        && std::abs(actual.blue() - expected.blue()) <= 3 && std::abs(actual.alpha() - expected.alpha()) <= 3;
}

} // namespace

TEST(DockStarterGeneratorTest, NamesStaySinglePathComponents)
{
    struct Case {
        QString name;
        std::optional<QString> shortName;
        QString bundle;
        QString executable;
    };
    // Each row gives the launcher name, the short name, the expected bundle file name and the
    // expected executable. Names are lower-cased, and spaces, slashes and line breaks become
    // hyphens. A missing short name falls back to the bundle stem, and an empty, "." or ".." short
    // name becomes "starter". "!!!" gives launcher.app. "../../.bashrc" ends as "bashrc" while
    // ".hidden" stays as is. Apostrophes and non-ASCII letters survive.
    const std::vector<Case> cases = {
        { "Visual Studio Code", QStringLiteral("code"), "visual-studio-code.app", "code" },
        { "Visual Studio Code", std::nullopt, "visual-studio-code.app", "visual-studio-code" },
        { "!!!", QStringLiteral(""), "launcher.app", "starter" },
        { "../../etc", QStringLiteral("../../.bashrc"), "etc.app", "bashrc" },
        { "a/b", QStringLiteral("a/b"), "a-b.app", "a-b" },
        { "x", QStringLiteral(".."), "x.app", "starter" },
        { "x", QStringLiteral("."), "x.app", "starter" },
        { "x", QStringLiteral("line\nbreak"), "x.app", "line-break" },
        { "x", QStringLiteral("it's mine"), "x.app", "it's mine" },
        { "Grüße", QStringLiteral(".hidden"), "grüße.app", ".hidden" },
    };
    const DockStarterGenerator generator(QStringLiteral("/s"), QStringLiteral("/Applications/Tesmerin.app"));
    for (const Case& c : cases) {
        const Launcher launcher = launcherNamed(c.name, c.shortName);
        EXPECT_EQ(DockStarterGenerator::safeBundleName(launcher) + ".app", c.bundle) << c.name.toStdString();
        // starterURL is the starters folder joined with the bundle file name.
        EXPECT_EQ(generator.starterURL(launcher), "/s/" + c.bundle);
        EXPECT_EQ(DockStarterGenerator::executableName(launcher), c.executable) << c.shortName->toStdString();
    }
}

TEST(DockStarterGeneratorTest, GeneratesTheBundle)
{
    test::TempHome home;
    // With no starters folder given, the generator uses Applications/Tesmerin below the supplied
    // home.
    const DockStarterGenerator generator(std::nullopt, QStringLiteral("/Applications/Tesmerin.app"), home.path());
    EXPECT_EQ(generator.startersDirectory, home.path("Applications/Tesmerin"));
    const Launcher launcher = launcherNamed(QStringLiteral("Visual Studio Code"), QStringLiteral("code"));
    EXPECT_FALSE(generator.starterExists(launcher));

    const QString url = generator.generate(launcher, std::nullopt);
    EXPECT_EQ(url, home.path("Applications/Tesmerin/visual-studio-code.app"));
    EXPECT_TRUE(generator.starterExists(launcher));
    EXPECT_EQ(filesBelow(url),
        QStringList({ "Contents/Info.plist", "Contents/MacOS/code", "Contents/Resources/AppIcon.icns" }));

    // Both the executable path and the id are single-quoted in the script, and the id appears in
    // upper case.
    EXPECT_EQ(QString::fromUtf8(home.read("Applications/Tesmerin/visual-studio-code.app/Contents/MacOS/code")),
        QStringLiteral("#!/bin/bash\nexec '/Applications/Tesmerin.app/Contents/MacOS/Tesmerin' --run-launcher "
                       "'1B4E28BA-2FA1-11D2-883F-0016D3CCA427'\n"));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(url + "/Contents/MacOS/code").constData(), &info), 0);
    // Only the permission bits are compared. The script must be 0755 so it can be executed.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    const QByteArray plist = home.read("Applications/Tesmerin/visual-studio-code.app/Contents/Info.plist");
    EXPECT_TRUE(plist.startsWith("<?xml"));
    // Entries come back in file order. The bundle identifier carries the lower-case id, while the
    // script uses the upper-case form.
    EXPECT_EQ(plistEntries(plist),
        QStringList({
            "CFBundleDevelopmentRegion=s:en",
            "CFBundleDisplayName=s:Visual Studio Code",
            "CFBundleExecutable=s:code",
            "CFBundleIconFile=s:AppIcon",
            "CFBundleIdentifier=s:app.tesmerin.starter.1b4e28ba-2fa1-11d2-883f-0016d3cca427",
            "CFBundleInfoDictionaryVersion=s:6.0",
            "CFBundleName=s:Visual Studio Code",
            "CFBundlePackageType=s:APPL",
            "CFBundleShortVersionString=s:1.0",
            "CFBundleVersion=s:1",
            "LSMinimumSystemVersion=s:14.0",
            "LSUIElement=b:true",
            "NSHighResolutionCapable=b:true",
        }));

    QList<QSize> expected;
    // The expected sizes are taken from iconSet itself. The test pins the count at 10 and requires
    // exactly one frame per entry, in the same order.
    for (const DockStarterGenerator::IconSize& size : DockStarterGenerator::iconSet()) {
        expected.append(QSize(size.pixels, size.pixels));
    }
    EXPECT_EQ(expected.size(), 10);
    EXPECT_EQ(icnsSizes(url + "/Contents/Resources/AppIcon.icns"), expected);
}

// The starter script must start the main application with the launcher id, whatever its path holds.
TEST(DockStarterGeneratorTest, ScriptRunsTheMainApplication)
{
    test::TempHome home;
    // Dollar signs, parentheses, backticks and an apostrophe in the path would split the command
    // or run subcommands unless the script quotes the path correctly.
    const QString mainApp = home.path("My $(Apps)/it's `x`.app");
    const QString executable
        = home.write("My $(Apps)/it's `x`.app/Contents/MacOS/Tesmerin", "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\"\n");
    ::chmod(QFile::encodeName(executable).constData(), 0755);
    const DockStarterGenerator generator(home.path("starters"), mainApp);
    const Launcher launcher = launcherNamed(QStringLiteral("Notes"), QStringLiteral("notes"));
    const QString url = generator.generate(launcher, std::nullopt);

    QProcess starter;
    starter.setWorkingDirectory(home.path());
    starter.start(url + QStringLiteral("/Contents/MacOS/notes"), QStringList());
    // Waits at most five seconds for the script to finish.
    ASSERT_TRUE(starter.waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(starter.readAllStandardOutput()),
        "[" + executable + "][--run-launcher][1B4E28BA-2FA1-11D2-883F-0016D3CCA427]");
}

TEST(DockStarterGeneratorTest, GeneratingAgainReplacesTheBundle)
{
    test::TempHome home;
    const DockStarterGenerator generator(home.path("s"), QStringLiteral("/Applications/Tesmerin.app"));
    const Launcher first = launcherNamed(QStringLiteral("Code"), QStringLiteral("one"));
    generator.generate(first, std::nullopt);
    // Leftovers such as an iconset folder and an extra file must not survive the second generate.
    home.write("s/code.app/Contents/Resources/AppIcon.iconset/stale.png", "x");
    home.write("s/code.app/Contents/extra", "x");
    // This icon was made without a base image. It is kept to show that passing a base image
    // changes the icns.
    const QByteArray badgeOnly = home.read("s/code.app/Contents/Resources/AppIcon.icns");

    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The name "code" maps to the same code.app as "Code", so the second launcher replaces the
    // first bundle in place with a different executable and id.
    const Launcher second = launcherNamed(QStringLiteral("code"), QStringLiteral("two"),
        QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000ab}")));
    const QString url = generator.generate(second, red);
    // Exactly one bundle remains, and it holds only the three generated files.
    EXPECT_EQ(QDir(home.path("s")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{ "code.app" });
    EXPECT_EQ(filesBelow(url),
        QStringList({ "Contents/Info.plist", "Contents/MacOS/two", "Contents/Resources/AppIcon.icns" }));
    EXPECT_TRUE(home.read("s/code.app/Contents/MacOS/two").contains("'00000000-0000-0000-0000-0000000000AB'"));
    EXPECT_NE(home.read("s/code.app/Contents/Resources/AppIcon.icns"), badgeOnly);
}

TEST(DockStarterGeneratorTest, RemoveDeletesOnlyTheStarter)
{
    test::TempHome home;
    const DockStarterGenerator generator(home.path("s"), QStringLiteral("/Applications/Tesmerin.app"));
    const Launcher launcher = launcherNamed(QStringLiteral("Code"), QStringLiteral("code"));
    // Removing a starter that was never generated does not throw.
    EXPECT_NO_THROW(generator.remove(launcher));

    generator.generate(launcher, std::nullopt);
    generator.remove(launcher);
    EXPECT_FALSE(generator.starterExists(launcher));
    // The starters folder itself stays in place.
    EXPECT_TRUE(QFileInfo::exists(home.path("s")));

    // A link standing where the starter belongs is removed itself; what it points to stays.
    const QString elsewhere = home.write("keep/file", "precious");
    ASSERT_TRUE(QFile::link(home.path("keep"), home.path("s/code.app")));
    // starterExists also reports a symlink sitting at the bundle path.
    EXPECT_TRUE(generator.starterExists(launcher));
    generator.remove(launcher);
    EXPECT_FALSE(generator.starterExists(launcher));
    EXPECT_EQ(home.read("keep/file"), QByteArray("precious"));

    ASSERT_TRUE(QFile::link(home.path("keep"), home.path("s/code.app")));
    // Generating over a link replaces the link with a real bundle folder instead of writing
    // through it into keep.
    generator.generate(launcher, std::nullopt);
    EXPECT_FALSE(QFileInfo(home.path("s/code.app")).isSymLink());
    EXPECT_EQ(filesBelow(home.path("keep")), QStringList{ "file" });
}

TEST(DockStarterGeneratorTest, FileErrorsArePassedOn)
{
    test::TempHome home;
    const QString file = home.write("file", "x");
    // The starters path lies below a regular file, so creating it fails, and the failure surfaces
    // as FileSystemError.
    const DockStarterGenerator generator(file + "/s", QStringLiteral("/Applications/Tesmerin.app"));
    EXPECT_THROW(generator.generate(launcherNamed(QStringLiteral("Code"), QStringLiteral("code")), std::nullopt),
        FileSystemError);
}

TEST(DockStarterGeneratorTest, FailedGenerationLeavesNoStarter)
{
    test::TempHome home;
    const DockStarterGenerator generator(home.path("Starters"), QStringLiteral("/Applications/Tesmerin.app"));
    // An executable name beyond the file-name limit fails to be written after the bundle folders exist.
    const Launcher launcher = launcherNamed(QStringLiteral("Code"), QString(300, QLatin1Char('c')));
    EXPECT_THROW(generator.generate(launcher, std::nullopt), FileSystemError);
    // The half-built bundle is removed again, which leaves the starters folder empty.
    EXPECT_FALSE(generator.starterExists(launcher));
    EXPECT_TRUE(filesBelow(home.path("Starters")).isEmpty());
}

TEST(DockStarterGeneratorTest, DefaultMainAppPath)
{
    test::TempHome home;
    home.write("Good.app/Contents/MacOS/Tesmerin", "#!/bin/sh\n");
    home.write("Other.app/Contents/MacOS/Something", "#!/bin/sh\n");
    home.write("Plain/Contents/MacOS/Tesmerin", "#!/bin/sh\n");
    // Each pair gives the folder holding the running executable and the expected main app path.
    // Only a MacOS folder inside a .app bundle that holds a Tesmerin executable yields that
    // bundle. A wrong executable name or a folder without the .app suffix falls back to
    // /Applications/Tesmerin.app.
    const std::vector<std::pair<QString, QString>> cases = {
        { home.path("Good.app/Contents/MacOS"), home.path("Good.app") },
        { home.path("Other.app/Contents/MacOS"), "/Applications/Tesmerin.app" },
        { home.path("Plain/Contents/MacOS"), "/Applications/Tesmerin.app" },
    };
    for (const auto& [directory, expected] : cases) {
        EXPECT_EQ(DockStarterGenerator::defaultMainAppPath(directory), expected) << directory.toStdString();
    }
}

TEST(DockStarterGeneratorTest, IconShowsTheBadgeInTheLowerRight)
{
    // A size of zero yields no image. A missing base alone still yields an icon, as the loop below
    // shows.
    EXPECT_EQ(DockStarterGenerator::renderIcon(std::nullopt, 0), std::nullopt);
    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(QColor(0, 200, 0));
    const QColor white(255, 255, 255);
    const QColor blue(10, 133, 255);

    for (const int size : { 16, 256, 1024 }) {
        for (const std::optional<QImage>& base : { std::optional<QImage>(), std::optional<QImage>(green) }) {
            const std::optional<QImage> icon = DockStarterGenerator::renderIcon(base, size);
            ASSERT_TRUE(icon.has_value());
            ASSERT_EQ(icon->size(), QSize(size, size));
            const qreal s = size;
            // r is the badge radius. The badge centre lies at (0.76 s, 0.24 s) in
            // lower-left-origin coordinates, so at 256 pixels r is 56.32 and the centre is
            // (194.56, 61.44).
            const qreal r = 0.22 * s;
            // Points named in the badge's own coordinates (origin lower left, y up).
            const auto at = [&](qreal x, qreal y) { return icon->pixelColor(int(x), int(s - y)); };
            // Without a base image, the area outside the badge stays fully transparent.
            const QColor background = base ? QColor(0, 200, 0) : QColor(0, 0, 0, 0);
            EXPECT_TRUE(near(at(0.1 * s, 0.9 * s), background)) << size;
            EXPECT_TRUE(near(at(0.76 * s, 0.76 * s), background)) << size;
            // Badge details are probed only at 256 and 1024 pixels, where r spans at least 56
            // pixels.
            if (size >= 256) {
                // Just inside the lower edge the rim is white: at 256, y = 61.44 - 55.19 = 6.25,
                // which is pixel row 249. Halfway out toward the upper right the badge is blue, a
                // point just left of and below the centre is white, and 1.3 r to the left lies
                // outside the badge.
                EXPECT_TRUE(near(at(0.76 * s, 0.24 * s - 0.98 * r), white)) << size;
                EXPECT_TRUE(near(at(0.76 * s + 0.5 * r, 0.24 * s + 0.5 * r), blue)) << size;
                EXPECT_TRUE(near(at(0.76 * s - 0.06 * r, 0.24 * s - 0.24 * r), white)) << size;
                EXPECT_TRUE(near(at(0.76 * s - 1.3 * r, 0.24 * s), background)) << size;
            }
        }
    }
}
