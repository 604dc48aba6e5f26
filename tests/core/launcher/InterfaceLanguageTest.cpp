/*
 * Checks how an interface language setting turns into a concrete language code, and that its
 * stored string form reads back unchanged. A fixed German or English choice always wins. The
 * system setting takes the first preferred tag whose language part is German or English, matched
 * in any case, and falls back to English when there is none.
 */
#include "core/launcher/InterfaceLanguage.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

TEST(InterfaceLanguage, ResolvesByFirstGermanOrEnglishTag)
{
    // Each row gives the setting, the preferred tags in order and the code the setting should
    // resolve to. For example, fr-FR is passed over, so de-AT decides before en-US is reached.
    const struct {
        InterfaceLanguage language;
        QStringList preferred;
        const char* expected;
    } cases[] = {
        {InterfaceLanguage::system, {"fr-FR", "de-AT", "en-US"}, "de"},
        {InterfaceLanguage::system, {"en-GB", "de-DE"}, "en"},
        {InterfaceLanguage::system, {"DE-ch"}, "de"},
        {InterfaceLanguage::system, {"fr", "ja"}, "en"},
        {InterfaceLanguage::system, {}, "en"},
        {InterfaceLanguage::de, {"en-US"}, "de"},
        {InterfaceLanguage::en, {"de-DE"}, "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InterfaceLanguages::resolve(c.language, c.preferred), QString::fromLatin1(c.expected))
            << c.preferred.join(',').toStdString();
    }
}

TEST(InterfaceLanguage, StoredStringsRoundTripAndUnknownGivesNothing)
{
    // Every case must come back unchanged through toString and fromString, so a new case without a
    // stored name fails here.
    for (const InterfaceLanguage language : InterfaceLanguages::allCases) {
        EXPECT_EQ(InterfaceLanguages::fromString(InterfaceLanguages::toString(language)), language);
    }
    EXPECT_EQ(InterfaceLanguages::toString(InterfaceLanguage::system), QStringLiteral("system"));
    // Parsing is strict: an unknown code and an upper-case spelling both give nothing.
    EXPECT_FALSE(InterfaceLanguages::fromString(QStringLiteral("fr")).has_value());
    EXPECT_FALSE(InterfaceLanguages::fromString(QStringLiteral("DE")).has_value());
}

} // namespace
