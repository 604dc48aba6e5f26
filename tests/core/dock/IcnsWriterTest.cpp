/*
 * Checks IcnsWriter, which packs named PNG data from an iconset into an icns container and maps
 * iconset file names to four-character element types. A name it cannot map makes the whole
 * conversion fail.
 */
#include "core/dock/IcnsWriter.h"

#include <gtest/gtest.h>

using namespace tesmerin;

TEST(IcnsWriterTest, WritesTheContainerWithBigEndianLengths)
{
    // Lengths are big-endian 32-bit and include their own 8-byte header. "icp4" with 2 data bytes
    // gives 10, "ic10" with 3 bytes gives 11, and the file totals 8 + 10 + 11 = 29. An empty set
    // is just the 8-byte header.
    const std::optional<QByteArray> icns = IcnsWriter::fromIconSet(
        { { QStringLiteral("icon_16x16.png"), "AB" }, { QStringLiteral("icon_512x512@2x.png"), "CDE" } });
    ASSERT_TRUE(icns.has_value());
    EXPECT_EQ(*icns,
        QByteArray("icns\0\0\0\x1d"
                   "icp4\0\0\0\x0a"
                   "AB"
                   "ic10\0\0\0\x0b"
                   "CDE",
            29));
    EXPECT_EQ(IcnsWriter::fromIconSet({}), QByteArray("icns\0\0\0\x08", 8));
}

TEST(IcnsWriterTest, ElementTypesOfTheIconSetNames)
{
    const std::vector<std::pair<QString, std::optional<QByteArray>>> cases = {
        { "icon_16x16.png", "icp4" },
        { "icon_16x16@2x.png", "ic11" },
        { "icon_32x32.png", "icp5" },
        { "icon_32x32@2x.png", "ic12" },
        { "icon_128x128.png", "ic07" },
        { "icon_128x128@2x.png", "ic13" },
        { "icon_256x256.png", "ic08" },
        { "icon_256x256@2x.png", "ic14" },
        { "icon_512x512.png", "ic09" },
        { "icon_512x512@2x.png", "ic10" },
        { "icon_64x64.png", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(IcnsWriter::elementType(name), type) << name.toStdString();
    }
    // An unmapped name makes fromIconSet return nullopt rather than skip that entry.
    EXPECT_EQ(IcnsWriter::fromIconSet({ { QStringLiteral("icon.png"), "x" } }), std::nullopt);
}
