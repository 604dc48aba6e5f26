/*
 * Parses and formats UTC timestamps of the fixed form YYYY-MM-DDTHH:MM:SSZ. format() goes through
 * truncatedToSeconds, so formatting and then parsing a time gives back its truncated value.
 */
#include "core/util/IsoDate.h"

#include <QRegularExpression>


namespace tesmerin::IsoDate {

std::optional<QDateTime> parse(const QString& text)
{
    // Static, so the pattern is compiled once; the anchors reject any text before or after.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only digit counts; QDate and QTime reject values such as month 13,
    // February 30 or hour 24.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

QString format(const QDateTime& dateTime)
{
    return truncatedToSeconds(dateTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime truncatedToSeconds(const QDateTime& dateTime)
{
    const qint64 msecs = dateTime.toMSecsSinceEpoch();
    qint64 seconds = msecs / 1000;
    // Integer division rounds negative values toward zero, so this steps down to the floor.
    // Example: -1500 ms gives -1, corrected to -2 s, which is 1969-12-31T23:59:58Z.
    if (msecs < 0 && msecs % 1000 != 0) {
        --seconds;
    }
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace tesmerin::IsoDate
