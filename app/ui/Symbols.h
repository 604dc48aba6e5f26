#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin {

// The symbols the screens name, drawn from the Font Awesome icon font that Debian ships (fonts-font-awesome).
// Some symbols add a small badge glyph in the lower right corner.
struct Symbols {
    struct Glyph {
        char16_t base = 0;
        char16_t badge = 0;
        bool operator==(const Glyph&) const = default;
    };

    // The glyphs standing for a symbol name, or nothing for a name that is not mapped.
    static std::optional<Glyph> glyph(const QString& name);
    // Every mapped symbol name.
    static QStringList names();

    // The icon font's family, loaded on first use; nothing when the font is not installed.
    static std::optional<QString> fontFamily();
    static QString defaultFontFile();

    // The symbol drawn in one colour on a transparent square of `size` device-independent pixels. A null pixmap
    // for an unknown name or without the font.
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& color, int size = 16);
};

} // namespace tesmerin
