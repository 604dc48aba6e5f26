/*
 * Expands an interface text's placeholders in one left-to-right pass, using the same scan that
 * Strings applies to its table at compile time, so the checked table and this formatter agree on
 * what counts as a placeholder.
 */
#include "app/l10n/TextFormat.h"

namespace tesmerin::TextFormat {

QString format(const QString& format, const QList<FormatArg>& args)
{
    QString result;
    result.reserve(format.size());
    const QChar* text = format.constData();
    const std::size_t size = std::size_t(format.size());
    qsizetype nextArg = 0;
    std::size_t pos = 0;
    while (pos < size) {
        if (text[pos] != QLatin1Char('%')) {
            result.append(text[pos]);
            ++pos;
            continue;
        }
        const Token token = scan(text, size, pos);
        switch (token.kind) {
        case Kind::percent:
            result.append(QLatin1Char('%'));
            break;
        case Kind::string:
        case Kind::integer:
            if (nextArg < args.size()) {
                result.append(args[nextArg].text());
                ++nextArg;
            } else {
                // Example: "%@ has %d" with the single argument "A" gives "A has %d", because the
                // unfilled placeholder is copied as its token.length characters.
                result.append(text + pos, qsizetype(token.length));
            }
            break;
        case Kind::literal:
            result.append(text[pos]);
            break;
        }
        pos += token.length;
    }
    return result;
}

} // namespace tesmerin::TextFormat
