/*
 * Table-driven tests pin down how DomainFilter normalises entries and matches hosts. Each entry is
 * trimmed of blanks, lower-cased and stripped of trailing dots, keeping order and duplicates and
 * dropping entries left empty. allows() normalises the host the same way, then accepts an exact
 * name, or for a "*." entry any deeper subdomain but not the bare domain. hasOnlyHostCharacters is
 * checked on its own, and equality compares the normalised lists in order.
 */
#include "core/proxy/DomainFilter.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

// One normalising case: the raw list handed to the constructor and the entries it must hold
// afterwards.
struct NormaliseCase {
    QStringList given;
    QStringList entries;
};

class DomainFilterNormalise : public ::testing::TestWithParam<NormaliseCase> { };

// isActive() must follow exactly whether any entry survived, so a filter built only from blanks
// and dots is inactive.
TEST_P(DomainFilterNormalise, KeepsOrderAndDuplicatesAndDropsEmptyEntries)
{
    const DomainFilter filter(GetParam().given);
    EXPECT_EQ(filter.entries, GetParam().entries);
    EXPECT_EQ(filter.isActive(), !GetParam().entries.isEmpty());
}

// Worked example: " Example.COM.. " loses its outer blanks, both trailing dots and its capitals,
// leaving "example.com"; in the last but one case "b.com." collapses onto an earlier "b.com" yet
// both are kept.
INSTANTIATE_TEST_SUITE_P(Table, DomainFilterNormalise,
    ::testing::Values(NormaliseCase{ { " Example.COM.. " }, { "example.com" } },
        NormaliseCase{ { "\tapi.Example.org\t" }, { "api.example.org" } },
        NormaliseCase{ { "*.Example.Com." }, { "*.example.com" } },
        NormaliseCase{ { "", ".", "  ", "\t.\t", "..." }, {} },
        // Line breaks are not blanks: they stay and the entry can never match a real host.
        NormaliseCase{ { "a.com\n" }, { "a.com\n" } },
        // Ports, schemes and paths are not validated; they stay part of the entry.
        NormaliseCase{ { "https://a.com/", "a.com:443" }, { "https://a.com/", "a.com:443" } },
        NormaliseCase{ { "b.com", "A.com", "b.com." }, { "b.com", "a.com", "b.com" } }, NormaliseCase{ {}, {} }));

struct AllowCase {
    QStringList entries;
    QString host;
    bool allowed;
};

class DomainFilterAllows : public ::testing::TestWithParam<AllowCase> { };

TEST_P(DomainFilterAllows, MatchesExactNamesAndWildcardSubdomains)
{
    EXPECT_EQ(DomainFilter(GetParam().entries).allows(GetParam().host), GetParam().allowed)
        << GetParam().host.toStdString();
}

// "EXAMPLE.com.." and " example.com\t" both match "example.com", since hosts are normalised too. A
// wildcard needs a dot boundary, so "aexample.com" fails, and "example.com.evil.org" fails because
// the listed domain does not end the host.
INSTANTIATE_TEST_SUITE_P(Table, DomainFilterAllows,
    ::testing::Values(AllowCase{ { "example.com" }, "example.com", true },
        AllowCase{ { "example.com" }, "EXAMPLE.com..", true }, AllowCase{ { "example.com" }, " example.com\t", true },
        AllowCase{ { "example.com" }, "sub.example.com", false },
        AllowCase{ { "example.com" }, "notexample.com", false }, AllowCase{ { "example.com" }, "example.co", false },
        AllowCase{ { "example.com" }, "", false }, AllowCase{ { "example.com" }, "...", false },
        AllowCase{ { "*.example.com" }, "example.com", false }, AllowCase{ { "*.example.com" }, "a.example.com", true },
        AllowCase{ { "*.example.com" }, "a.b.example.com", true },
        AllowCase{ { "*.example.com" }, "A.Example.Com.", true },
        AllowCase{ { "*.example.com" }, "aexample.com", false },
        AllowCase{ { "*.example.com" }, "example.com.evil.org", false },
        AllowCase{ { "example.com:443" }, "example.com", false },
        AllowCase{ { "other.org", "*.example.com" }, "x.example.com", true },
        AllowCase{ { "", "." }, "example.com", false }, AllowCase{ {}, "example.com", false }));

struct CharacterCase {
    QString host;
    bool plausible;
};

class DomainFilterHostCharacters : public ::testing::TestWithParam<CharacterCase> { };

TEST_P(DomainFilterHostCharacters, RefusesCharactersNoHostCanHold)
{
    EXPECT_EQ(DomainFilter::hasOnlyHostCharacters(GetParam().host), GetParam().plausible)
        << GetParam().host.toStdString();
}

// Letters including non-ASCII ones, digits, dots, hyphens, underscores, colons and "%" pass. Any
// blank, including non-breaking and zero-width spaces, control bytes, NUL, "/", "@", "#",
// backslash and square brackets fail, so bare "::1" passes but "[::1]" does not.
INSTANTIATE_TEST_SUITE_P(Table, DomainFilterHostCharacters,
    ::testing::Values(CharacterCase{ "api.example.com", true }, CharacterCase{ "Host_1-a.", true },
        CharacterCase{ "::1", true }, CharacterCase{ "fe80::1%lo", true }, CharacterCase{ "127.0.0.1", true },
        CharacterCase{ QString::fromUtf8("bücher.de"), true }, CharacterCase{ "a b.com", false },
        CharacterCase{ "a.com\t", false }, CharacterCase{ QString::fromLatin1("a\0.com", 6), false },
        CharacterCase{ "a.com\r\n", false }, CharacterCase{ "evil/x.com", false }, CharacterCase{ "user@x.com", false },
        CharacterCase{ "x.com#y", false }, CharacterCase{ "x\\y.com", false }, CharacterCase{ "[::1]", false },
        CharacterCase{ QString::fromUtf8("a\u00a0b.com"), false },
        CharacterCase{ QString::fromUtf8("a\u200bb.com"), false }));

// Equality is judged after normalising, so "A.com" equals "a.com."; a different order or a
// repeated entry makes two filters unequal.
TEST(DomainFilterEquality, ComparesEntriesInOrder)
{
    EXPECT_EQ(DomainFilter({ "A.com", " b.com" }), DomainFilter({ "a.com.", "b.com" }));
    EXPECT_NE(DomainFilter({ "a.com", "b.com" }), DomainFilter({ "b.com", "a.com" }));
    EXPECT_NE(DomainFilter({ "a.com", "a.com" }), DomainFilter({ "a.com" }));
}

} // namespace
