/*
 * parse() checks the exact shape character by character before QUuid::fromString, which would
 * accept more forms. toString() writes the upper-case form that parse() reads back.
 */
#include "core/util/Uuid.h"

namespace tesmerin::Uuid {

std::optional<QUuid> parse(const QString& text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Dashes sit at 8, 13, 18 and 23, the 8-4-4-4-12 boundaries.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString toString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tesmerin::Uuid
