#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tesmerin::Uuid {

// Parses exactly the 36-character form 8-4-4-4-12 of hexadecimal digits (either case), nothing else: no braces,
// no surrounding blanks. The nil UUID is accepted like any other.
std::optional<QUuid> parse(const QString& text);

// The canonical 36-character form with upper-case hexadecimal digits.
QString toString(const QUuid& uuid);

} // namespace tesmerin::Uuid
