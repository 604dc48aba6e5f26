/*
 * Turns symbol names into pictures by mapping each name to a base glyph and an optional badge
 * glyph, then drawing them with an icon font loaded once from a fixed file. Lookup, listing and
 * drawing all read the same static table. Drawing needs a mapped name, the font and a positive
 * size, and otherwise returns a null pixmap, which icon turns into a null QIcon. A badged symbol
 * draws its base smaller in the upper left and the badge over a cleared circle in the lower-right
 * quarter.
 */
#include "app/ui/Symbols.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>

namespace tesmerin {

namespace {

// Code points of Font Awesome 4.7.
const QHash<QString, Symbols::Glyph>& glyphs()
{
    // Built once on first use. Several names share a base glyph, and a badge of 0 means none,
    // which pixmap tests for.
    static const QHash<QString, Symbols::Glyph> map{
        { QStringLiteral("plus"), { 0xf067, 0 } },
        { QStringLiteral("xmark"), { 0xf00d, 0 } },
        { QStringLiteral("lock"), { 0xf023, 0 } },
        { QStringLiteral("pencil"), { 0xf040, 0 } },
        { QStringLiteral("square.and.pencil"), { 0xf044, 0 } },
        { QStringLiteral("gearshape"), { 0xf013, 0 } },
        { QStringLiteral("eye"), { 0xf06e, 0 } },
        { QStringLiteral("eye.slash"), { 0xf070, 0 } },
        { QStringLiteral("externaldrive"), { 0xf0a0, 0 } },
        { QStringLiteral("info.circle"), { 0xf05a, 0 } },
        { QStringLiteral("exclamationmark.triangle"), { 0xf071, 0 } },
        { QStringLiteral("exclamationmark.triangle.fill"), { 0xf071, 0 } },
        { QStringLiteral("arrow.clockwise"), { 0xf01e, 0 } },
        { QStringLiteral("chevron.right"), { 0xf054, 0 } },
        { QStringLiteral("list.bullet.rectangle"), { 0xf022, 0 } },
        { QStringLiteral("square.grid.2x2"), { 0xf009, 0 } },
        { QStringLiteral("square.stack.3d.up"), { 0xf24d, 0 } },
        { QStringLiteral("tray.full"), { 0xf01c, 0 } },
        { QStringLiteral("app.dashed"), { 0xf096, 0 } },
        { QStringLiteral("line.3.horizontal.decrease.circle"), { 0xf0b0, 0 } },
        { QStringLiteral("shield.fill"), { 0xf132, 0 } },
        { QStringLiteral("shield.lefthalf.filled"), { 0xf132, 0 } },
        { QStringLiteral("checkmark.shield"), { 0xf132, 0xf00c } },
        { QStringLiteral("exclamationmark.shield"), { 0xf132, 0xf12a } },
        { QStringLiteral("folder.badge.plus"), { 0xf114, 0xf067 } },
        { QStringLiteral("questionmark.folder"), { 0xf114, 0xf128 } },
        { QStringLiteral("waveform.badge.magnifyingglass"), { 0xf080, 0xf002 } },
    };
    return map;
}

} // namespace

std::optional<Symbols::Glyph> Symbols::glyph(const QString& name)
{
    // One lookup; an unmapped name gives nullopt.
    const auto found = glyphs().constFind(name);
    if (found == glyphs().constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QStringList Symbols::names()
{
    // Hash keys come in no defined order, so they are sorted for a stable list.
    QStringList names = glyphs().keys();
    names.sort();
    return names;
}

QString Symbols::defaultFontFile()
{
    return QStringLiteral("/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf");
}

std::optional<QString> Symbols::fontFamily()
{
    // The font is registered only on the first call, and the result, failure included, is kept for
    // the rest of the process.
    static const std::optional<QString> family = []() -> std::optional<QString> {
        const int id = QFontDatabase::addApplicationFont(defaultFontFile());
        // addApplicationFont returns a negative id when the file cannot be loaded.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            return std::nullopt;
        }
        return families.first();
    }();
    return family;
}

QPixmap Symbols::pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    const std::optional<Glyph> found = glyph(name);
    const std::optional<QString> family = fontFamily();
    if (!found || !family || size <= 0) {
        return QPixmap();
    }
    // The backing store is in device pixels: size 16 at ratio 2 gives 32×32. setDevicePixelRatio
    // keeps it 16×16 for painting and layout.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    QFont font(*family);
    // A badged base uses 3/4 of the size, a plain glyph 7/8: size 16 gives 12 or 14 px. qMax keeps
    // at least 1 px for tiny sizes.
    font.setPixelSize(found->badge ? qMax(1, size * 3 / 4) : qMax(1, size * 7 / 8));
    painter.setFont(font);
    const QRectF box(0, 0, size, size);
    painter.drawText(
        found->badge ? QRectF(0, 0, size * 0.85, size * 0.85) : box, Qt::AlignCenter, QString(QChar(found->base)));
    if (found->badge) {
        // The badge sits on a cut-out so that it stays readable over the base glyph.
        const QRectF badgeBox(size * 0.5, size * 0.5, size * 0.5, size * 0.5);
        // Clear mode erases whatever lies under the circle. The circle is 4 % of the size larger
        // on each side than the badge box (0.64 px at size 16), leaving a transparent ring.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(badgeBox.adjusted(-size * 0.04, -size * 0.04, size * 0.04, size * 0.04));
        // Back to normal blending before the badge; otherwise the badge text would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(color);
        // 9/20 of the size: size 16 gives 7 px.
        font.setPixelSize(qMax(1, size * 9 / 20));
        painter.setFont(font);
        painter.drawText(badgeBox, Qt::AlignCenter, QString(QChar(found->badge)));
    }
    return pixmap;
}

QIcon Symbols::icon(const QString& name, const QColor& color, int size)
{
    // Drawn at device pixel ratio 1.0.
    const QPixmap drawn = pixmap(name, color, size);
    return drawn.isNull() ? QIcon() : QIcon(drawn);
}

} // namespace tesmerin
