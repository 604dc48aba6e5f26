#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tesmerin::IsoDate {

// Parses exactly "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds). Fractional seconds, offsets, missing "Z" and
// impossible dates are rejected.
std::optional<QDateTime> parse(const QString& text);

// Formats a point in time as "YYYY-MM-DDTHH:MM:SSZ", truncated to the whole second.
QString format(const QDateTime& dateTime);

// The same point in time with its milliseconds cut off, in UTC: what a write and a read of format() gives back.
QDateTime truncatedToSeconds(const QDateTime& dateTime);

} // namespace tesmerin::IsoDate
