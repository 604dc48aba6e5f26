/*
 * Paints a card from its two properties, each setter scheduling a repaint. Colours are resolved
 * against the current palette on every paint, so the card follows light and dark without keeping
 * any colour itself.
 */
#include "app/ui/VardelCard.h"

#include "app/ui/VardelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace tesmerin {

VardelCard::VardelCard(QWidget* parent, bool hovered, qreal radius)
    : QWidget(parent)
    , m_hovered(hovered)
    , m_radius(radius)
{
}

void VardelCard::setHovered(bool hovered)
{
    m_hovered = hovered;
    update();
}

void VardelCard::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void VardelCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(card, VardelTheme::vardelPanel.resolve(colors));
    // Half a pixel in, so that the whole line lies inside the card's edge.
    QPainterPath edge;
    edge.addRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), qMax(0.0, m_radius - 0.5), qMax(0.0, m_radius - 0.5));
    // 1-pixel pen: accent while hovered, border otherwise.
    painter.setPen(QPen((m_hovered ? VardelTheme::vardelAccent : VardelTheme::vardelBorder).resolve(colors), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
}

} // namespace tesmerin
