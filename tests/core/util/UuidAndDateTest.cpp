/*
 * Checks two text formats used across the program: `Uuid::parse` accepts only the hyphenated
 * 8-4-4-4-12 hex form, in upper or lower case, and `Uuid::toString` gives it back in upper case.
 * `IsoDate::parse` accepts only whole-second UTC timestamps ending in Z, and `format` and
 * `truncatedToSeconds` convert any time to UTC and drop the milliseconds.
 */
#include "core/util/IsoDate.h"
#include "core/util/Uuid.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

TEST(UuidParse, AcceptsOnlyTheCanonicalFormInEitherCase)
{
    // The upper-case text is what `toString` produces, so parse followed by `toString` must return
    // it unchanged, and the lower-case form must parse to the equal value.
    const QString upper = QStringLiteral("6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B");
    const auto parsed = Uuid::parse(upper);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(Uuid::toString(*parsed), upper);
    EXPECT_EQ(Uuid::parse(upper.toLower()), parsed);

    // Rejected in turn: braces, no hyphens, a leading space, a non-hex letter, a hyphen in the
    // wrong place, a plain word and the empty string.
    for (const QString& bad : {QStringLiteral("{6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B}"),
                              QStringLiteral("6F1C2A9E3B4D4E5F8A7B1C2D3E4F5A6B"),
                              QStringLiteral(" 6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B"),
                              QStringLiteral("6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6G"),
                              QStringLiteral("6F1C2A9E-3B4D4-E5F-8A7B-1C2D3E4F5A6B"), QStringLiteral("cursor"),
                              QString()}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad.toStdString();
    }
}

TEST(IsoDate, ParsesWholeSecondsInUtcOnly)
{
    const auto parsed = IsoDate::parse(QStringLiteral("2024-02-29T23:59:58Z"));
    ASSERT_TRUE(parsed.has_value());
    // 2024-03-01T00:00:00Z is 1709251200, so two seconds earlier gives 1709251198; the leap day of
    // 2024 is accepted.
    EXPECT_EQ(parsed->toSecsSinceEpoch(), 1709251198);
    EXPECT_EQ(IsoDate::format(*parsed), QStringLiteral("2024-02-29T23:59:58Z"));

    // Rejected: fractional seconds, no zone, a numeric offset, 29 February of a non-leap year, a
    // space instead of T, month 13 and hour 24.
    for (const QString& bad : {QStringLiteral("2024-02-29T23:59:58.123Z"), QStringLiteral("2024-02-29T23:59:58"),
                              QStringLiteral("2024-02-29T23:59:58+01:00"), QStringLiteral("2023-02-29T10:00:00Z"),
                              QStringLiteral("2024-02-29 23:59:58Z"), QStringLiteral("2024-13-01T00:00:00Z"),
                              QStringLiteral("2024-01-01T24:00:00Z")}) {
        EXPECT_FALSE(IsoDate::parse(bad).has_value()) << bad.toStdString();
    }
}

TEST(IsoDate, FormatTruncatesToTheSecondInUtc)
{
    // The input is in local time and carries 999 milliseconds; the output must still be UTC and
    // end on the whole second 1700000000.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::LocalTime);
    EXPECT_EQ(IsoDate::format(local), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(IsoDate::truncatedToSeconds(local), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Before the epoch the second is rounded down, not towards zero.
    EXPECT_EQ(IsoDate::truncatedToSeconds(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)).toSecsSinceEpoch(), -1);
}

} // namespace
