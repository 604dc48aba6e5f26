/*
 * Converts the interface-language choice to and from its stored text and resolves it to a concrete
 * "de" or "en". `fromString` inverts `toString` by trying every case in `allCases`. `resolve` uses
 * the preferred language tags in their given order.
 */
#include "core/launcher/InterfaceLanguage.h"

namespace tesmerin::InterfaceLanguages {

QString toString(InterfaceLanguage language)
{
    switch (language) {
    case InterfaceLanguage::de: return QStringLiteral("de");
    case InterfaceLanguage::en: return QStringLiteral("en");
    // `system` breaks out to the final return, so it and any value outside the enum yield
    // "system".
    case InterfaceLanguage::system: break;
    }
    return QStringLiteral("system");
}

std::optional<InterfaceLanguage> fromString(const QString& text)
{
    // Exact, case-sensitive match: "system" round-trips, while "DE" or unknown text gives nothing.
    for (const InterfaceLanguage language : allCases) {
        if (toString(language) == text) {
            return language;
        }
    }
    return std::nullopt;
}

QString resolve(InterfaceLanguage language, const QStringList& preferredLanguages)
{
    if (language != InterfaceLanguage::system) {
        return toString(language);
    }
    for (const QString& tag : preferredLanguages) {
        const QString lower = tag.toLower();
        // A prefix test, so "de-AT" and "de_CH" match. The first matching tag wins: ["fr-FR",
        // "de-DE", "en-US"] resolves to "de".
        if (lower.startsWith(QLatin1String("de"))) {
            return QStringLiteral("de");
        }
        if (lower.startsWith(QLatin1String("en"))) {
            return QStringLiteral("en");
        }
    }
    return fallback;
}

} // namespace tesmerin::InterfaceLanguages
