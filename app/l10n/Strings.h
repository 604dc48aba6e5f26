#pragma once

#include "app/l10n/TextFormat.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

namespace tesmerin {

// The interface texts in English and German under dotted keys. Lookups go through L10n::tr.
struct Strings {
    struct Row {
        std::string_view key;
        std::string_view en;
        std::string_view de;
    };

    struct Text {
        QString en;
        QString de;
        bool operator==(const Text&) const = default;
    };

    // Every row, in the order of the source table.
    static std::span<const Row> rows();

    // The rows as a map from key to texts, built once on first use (thread-safe) and only read afterwards.
    static const QHash<QString, Text>& table();

    // The index of the first row that repeats an earlier key, or has an empty text, or whose German text has
    // other placeholders (number, kind or order) than its English text; `rows.size()` when there is none.
    // The built-in table is checked with this when it is compiled.
    static constexpr std::size_t firstDefect(std::span<const Row> rows)
    {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].key.empty() || rows[i].en.empty() || rows[i].de.empty()
                || !samePlaceholders(rows[i].en, rows[i].de)) {
                return i;
            }
            for (std::size_t j = 0; j < i; ++j) {
                if (rows[j].key == rows[i].key) {
                    return i;
                }
            }
        }
        return rows.size();
    }

    static constexpr bool samePlaceholders(std::string_view first, std::string_view second)
    {
        std::size_t a = 0;
        std::size_t b = 0;
        while (true) {
            const TextFormat::Kind kindA = nextPlaceholder(first, a);
            const TextFormat::Kind kindB = nextPlaceholder(second, b);
            if (kindA != kindB) {
                return false;
            }
            if (kindA == TextFormat::Kind::literal) {
                return true;
            }
        }
    }

private:
    // The kind of the next string or integer placeholder from `pos` on (advancing `pos` past it), or `literal`
    // when there is none left.
    static constexpr TextFormat::Kind nextPlaceholder(std::string_view text, std::size_t& pos)
    {
        while (pos < text.size()) {
            if (text[pos] != '%') {
                ++pos;
                continue;
            }
            const TextFormat::Token token = TextFormat::scan(text.data(), text.size(), pos);
            pos += token.length;
            if (token.kind == TextFormat::Kind::string || token.kind == TextFormat::Kind::integer) {
                return token.kind;
            }
        }
        return TextFormat::Kind::literal;
    }
};

} // namespace tesmerin
