/*
 * word() quotes any text for a shell. split() reads back lines built from such words under a
 * narrow grammar and refuses anything outside it.
 */
#include "core/util/ShellQuote.h"

namespace tesmerin::ShellQuote {

QString word(const QString& text)
{
    QString quoted = text;
    // Each apostrophe closes the quote, adds an escaped apostrophe and reopens it: it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

bool isPlainWordCharacter(QChar c)
{
    // Outside ASCII, any letter, digit or combining mark is plain; inside ASCII, only
    // alphanumerics and the listed punctuation are.
    if (c.unicode() > 0x7f) {
        return c.isLetterOrNumber() || c.isMark();
    }
    return c.isLetterOrNumber() || QStringLiteral("-_./:,+@").contains(c);
}

} // namespace

std::optional<QStringList> split(const QString& line)
{
    QStringList words;
    QString current;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) {
                words.append(current);
                current.clear();
                inWord = false;
            }
        } else if (c == QLatin1Char('\'')) {
            // A quoted part is copied verbatim up to the next apostrophe, with no escapes inside;
            // an unclosed quote refuses the line.
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                return std::nullopt;
            }
            current += line.mid(i + 1, end - i - 1);
            // Setting inWord here lets '' give an empty word.
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('\\')) {
            // A trailing backslash, or a backslash before a newline, refuses the line.
            if (i + 1 >= line.size() || line.at(i + 1) == QLatin1Char('\n')) {
                return std::nullopt;
            }
            current += line.at(++i);
            inWord = true;
        } else if (isPlainWordCharacter(c)) {
            current += c;
            inWord = true;
        } else {
            return std::nullopt;
        }
    }
    if (inWord) {
        words.append(current);
    }
    return words;
}

} // namespace tesmerin::ShellQuote
