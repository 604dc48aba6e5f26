/*
 * Table-driven tests of TextFormat::format, which fills "%@" and printf-style integer placeholders
 * from a list of FormatArg values in one left-to-right pass. Each FormatCase's name becomes the
 * test name, and PrintTo shows its format string when a case fails.
 */
#include "app/l10n/TextFormat.h"

#include <gtest/gtest.h>

namespace tesmerin {
namespace {

struct FormatCase {
    const char* name;
    const char* format;
    QList<FormatArg> args;
    const char* expected;
    friend void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.format; }
};

class L10nTextFormat : public ::testing::TestWithParam<FormatCase> { };

TEST_P(L10nTextFormat, fillsPlaceholdersInOnePass)
{
    EXPECT_EQ(TextFormat::format(QString::fromUtf8(GetParam().format), GetParam().args),
        QString::fromUtf8(GetParam().expected));
}

// Traced cases: "%@ / %d" with "%d", 4 gives "%d / 4", because inserted text is not scanned again.
// In "%l %@" and "%x then %@" the unrecognised sequence stays and consumes no argument, so "a"
// goes to "%@". A missing argument leaves its placeholder. "%%" becomes "%". Strings and integers
// may fill either kind of placeholder. Surplus arguments are ignored.
INSTANTIATE_TEST_SUITE_P(Cases, L10nTextFormat,
    ::testing::Values(FormatCase{ "twoStrings", "%@ and %@", { "a", "b" }, "a and b" },
        FormatCase{ "argumentsInOrder", "„%@“ (Kurzname „%@“)", { "Mail", "mail" }, "„Mail“ (Kurzname „mail“)" },
        FormatCase{ "missingSecondArgument", "%@ and %@", { "a" }, "a and %@" },
        FormatCase{ "noArgumentsAtAll", "Saving failed: %@", {}, "Saving failed: %@" },
        FormatCase{ "placeholderInsideArgument", "x %@ y %@", { "%@", "z" }, "x %@ y z" },
        FormatCase{ "integerInsideArgumentStays", "%@ / %d", { "%d", 4 }, "%d / 4" },
        FormatCase{ "integer", "%d folders", { 12 }, "12 folders" },
        FormatCase{ "negativeInteger", "%d", { -3 }, "-3" },
        FormatCase{ "longInteger", "%ld and %lld", { qint64(1) << 40, 7 }, "1099511627776 and 7" },
        FormatCase{ "unsignedAndSize", "%u / %zu / %lu", { 7u, std::size_t(8), 9ul }, "7 / 8 / 9" },
        FormatCase{ "integerAndString", "%d folders/files granted · network %@", { 3, "allowed" },
            "3 folders/files granted · network allowed" },
        FormatCase{ "stringForInteger", "%d items", { "many" }, "many items" },
        FormatCase{ "integerForString", "%@ of %@ granted", { 2, 5 }, "2 of 5 granted" },
        FormatCase{ "percentSign", "100%% of %@", { "x" }, "100% of x" },
        FormatCase{ "unknownConversionStays", "%x then %@", { "a" }, "%x then a" },
        FormatCase{ "trailingPercent", "50%", { "a" }, "50%" },
        FormatCase{ "danglingLength", "%l %@", { "a" }, "%l a" },
        FormatCase{ "surplusArgumentsIgnored", "only %@", { "a", "b", "c" }, "only a" },
        FormatCase{ "emptyArgument", "[%@]", { "" }, "[]" },
        FormatCase{ "nonAscii", "Öffne „%@“ → %d×", { "Grüße", 2 }, "Öffne „Grüße“ → 2×" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tesmerin
