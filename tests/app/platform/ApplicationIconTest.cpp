/*
 * Tests applicationIcon. It reads the icon name from a bundle's Info.plist, loads that file from
 * Contents/Resources and returns it resized to 1024 by 1024, or returns nothing when the icon
 * cannot be found.
 */
#include "app/platform/ApplicationIcon.h"

#include "support/AppBundleFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace tesmerin {
namespace {

// ASSERT_TRUE in a void helper only returns from the helper, so the calling test goes on after a
// failed open.
void writeInfoPlist(const QString& bundle, const QString& iconFile)
{
    QFile plist(bundle + "/Contents/Info.plist");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write(test::infoPlistXml({ { "CFBundleExecutable", "main" }, { "CFBundleIconFile", iconFile } }));
}

QImage square(int edge, QColor colour)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(ApplicationIcon, ReadsTheNamedIconAndRendersItForTheLargeSquare)
{
    test::TempHome home;
    struct Case {
        const char* name;
        QString iconFile; // as named in Info.plist
        QString storedAs; // file written in Contents/Resources; empty: none
        const char* format;
        bool found;
    };
    // A name without an extension finds the ".icns" file. A path leading out of Resources, an
    // empty name and an absent file all give nothing.
    const std::vector<Case> cases{
        { "icns without extension", "AppIcon", "AppIcon.icns", "ICNS", true },
        { "explicit extension", "Logo.png", "Logo.png", "PNG", true },
        { "missing file", "Gone", "", nullptr, false },
        { "outside the resources", "../Info.plist", "", nullptr, false },
        { "empty name", "", "", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = test::makeAppBundle(home.path(), c.name, "org.example.icon");
        writeInfoPlist(bundle, c.iconFile);
        if (!c.storedAs.isEmpty()) {
            QDir().mkpath(bundle + "/Contents/Resources");
            ASSERT_TRUE(square(64, Qt::red).save(bundle + "/Contents/Resources/" + c.storedAs, c.format));
        }
        const std::optional<QImage> icon = applicationIcon(bundle);
        ASSERT_EQ(icon.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(icon->size(), QSize(1024, 1024));
            // The red centre shows the result was scaled from the stored 64-pixel red square.
            EXPECT_EQ(QColor(icon->pixel(512, 512)), QColor(Qt::red));
        }
    }
    // A path with no bundle and no Info.plist at all also gives nothing.
    EXPECT_FALSE(applicationIcon(home.path("Nowhere.app")).has_value());
}

} // namespace
} // namespace tesmerin
