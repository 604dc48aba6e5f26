/*
 * Lays out and paints a capsule label whose sizes all derive from the widget's font through
 * pillFont, so the size hint and the painting agree. The hint adds padding, an optional square
 * symbol as tall as the caption font's line, spacing and the text's advance. Painting draws a
 * capsule of exactly that size, centred in whatever rect the widget was given.
 */
#include "app/ui/SoftPill.h"

#include "app/ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tesmerin {

SoftPill::SoftPill(const QString& text, const std::optional<QString>& symbol, const ThemeColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_symbol(symbol)
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SoftPill::setText(const QString& text)
{
    m_text = text;
    // The text width changes the size hint, so the layout is told before repainting.
    updateGeometry();
    update();
}

QFont SoftPill::pillFont(const QFont& base)
{
    QFont font(base);
    // 0.82 of the base size, but at least 7 pt: a 10 pt base gives 8.2 pt, an 8 pt base gives 7
    // pt. A font sized in pixels reports -1 here and so also gets 7 pt.
    font.setPointSizeF(qMax(7.0, base.pointSizeF() * 0.82));
    font.setWeight(QFont::DemiBold);
    return font;
}

int SoftPill::symbolSize() const
{
    return m_symbol ? QFontMetrics(pillFont(font())).height() : 0;
}

QSize SoftPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont(font()));
    // For example, with a line height of 12 and a text advance of 40, the hint is 8+8+12+4+40 = 72
    // wide and 3+3+12 = 18 tall; without a symbol it is 56 wide.
    const int symbolWidth = m_symbol ? symbolSize() + spacing : 0;
    return QSize(2 * horizontalPadding + symbolWidth + metrics.horizontalAdvance(m_text),
        2 * verticalPadding + metrics.height());
}

void SoftPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_tint.resolve(palette());
    const QSize content = sizeHint();
    QRectF capsule(QPointF(0, 0), QSizeF(content));
    // The capsule keeps its hinted size. A larger widget leaves the area around it unpainted.
    capsule.moveCenter(QRectF(rect()).center());

    QColor background = tint;
    // The alphas multiply: a fully opaque tint gives 0.14, and a tint already at 0.14 gives about
    // 0.02.
    background.setAlphaF(float(tint.alphaF() * backgroundOpacity));
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, background);

    qreal x = capsule.left() + horizontalPadding;
    if (m_symbol) {
        const int size = symbolSize();
        const QPixmap icon = Symbols::pixmap(*m_symbol, tint, size, devicePixelRatioF());
        // The symbol is centred vertically on the capsule's middle line.
        painter.drawPixmap(QPointF(x, capsule.center().y() - size / 2.0), icon);
        x += size + spacing;
    }
    painter.setFont(pillFont(font()));
    painter.setPen(tint);
    // Text fills the rest of the capsule up to the right padding, vertically centred.
    painter.drawText(QRectF(x, capsule.top(), capsule.right() - horizontalPadding - x, capsule.height()),
        Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace tesmerin
