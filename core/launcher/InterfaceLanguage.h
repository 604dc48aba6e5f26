#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tesmerin {

// The user's choice of interface language: follow the system, or always German or English.
enum class InterfaceLanguage { system, de, en };

namespace InterfaceLanguages {

inline constexpr std::array<InterfaceLanguage, 3> allCases{InterfaceLanguage::system, InterfaceLanguage::de,
                                                           InterfaceLanguage::en};

// The language used when the system names neither German nor English.
inline const QString fallback = QStringLiteral("en");

QString toString(InterfaceLanguage language);
std::optional<InterfaceLanguage> fromString(const QString& text);

// "de" or "en": the fixed choice, or for `system` the first preferred language tag that starts (ignoring case)
// with "de" or "en", else the fallback.
QString resolve(InterfaceLanguage language, const QStringList& preferredLanguages);

} // namespace InterfaceLanguages

} // namespace tesmerin
