/*
 * Paints a fixed-size filled circle in a theme colour, resolved against the widget's palette on
 * every paint so that a palette switch recolours it. The drawing routine is static so another
 * widget can reuse it.
 */
#include "app/ui/StatusDot.h"

#include <QPainter>

namespace tesmerin {

StatusDot::StatusDot(const ThemeColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

QSize StatusDot::sizeHint() const
{
    return QSize(m_size, m_size);
}

void StatusDot::paintDot(QPainter& painter, const QRectF& rect, int size, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot keeps its own size and is centred in rect, so a larger rect leaves a margin rather
    // than stretching it. Setting no pen means no outline.
    QRectF dot(0, 0, size, size);
    dot.moveCenter(rect.center());
    painter.drawEllipse(dot);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintDot(painter, rect(), m_size, m_color.resolve(palette()));
}

} // namespace tesmerin
