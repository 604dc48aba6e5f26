#pragma once

#include <QList>
#include <QString>

#include <concepts>
#include <cstddef>

namespace tesmerin {

// One argument of an interface text: a string for "%@" or an integer for "%d" and its relatives. Both are kept
// as the text that is put in place of the placeholder.
class FormatArg {
public:
    FormatArg(const QString& text)
        : m_text(text)
    {
    }
    FormatArg(const char* text)
        : m_text(QString::fromUtf8(text))
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T value)
        : m_text(QString::number(value))
    {
    }

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The placeholders of interface texts and the formatter that fills them.
namespace TextFormat {

enum class Kind { literal, string, integer, percent };

struct Token {
    Kind kind;
    std::size_t length;
};

// Reads the conversion at text[pos] (which must be '%'): "%@" is a string, "%d", "%i", "%u" with an optional
// "l", "ll" or "z" before it an integer, "%%" a literal percent sign; anything else is no placeholder and stands
// for itself (one character).
template <typename Char> constexpr Token scan(const Char* text, std::size_t size, std::size_t pos)
{
    std::size_t next = pos + 1;
    if (next < size && text[next] == Char('@')) {
        return { Kind::string, 2 };
    }
    if (next < size && text[next] == Char('%')) {
        return { Kind::percent, 2 };
    }
    if (next < size && text[next] == Char('z')) {
        ++next;
    } else {
        for (int longs = 0; longs < 2 && next < size && text[next] == Char('l'); ++longs) {
            ++next;
        }
    }
    if (next < size && (text[next] == Char('d') || text[next] == Char('i') || text[next] == Char('u'))) {
        return { Kind::integer, next + 1 - pos };
    }
    return { Kind::literal, 1 };
}

// Fills the placeholders of `format` in one pass, taking the arguments in order. Text that comes in through an
// argument is never read as a format again. A placeholder without an argument is left as it stands; surplus
// arguments are ignored. Never fails.
QString format(const QString& format, const QList<FormatArg>& args);

} // namespace TextFormat

} // namespace tesmerin
