#pragma once

#include <QString>

namespace tesmerin::TextTrim {

// The text without the characters `strip` accepts at either end (QString::trimmed removes every kind of white
// space; file formats that only ignore some characters need this instead).
template <typename Predicate> QString trimmed(const QString& text, Predicate strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin))) {
        ++begin;
    }
    while (end > begin && strip(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Blanks and tabs only.
inline bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace tesmerin::TextTrim
