#pragma once

#include "app/ui/VardelTheme.h"

#include <QWidget>

namespace tesmerin {

// A filled circle of `size` by `size` pixels in a theme colour, centred in the widget.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(const ThemeColor& color, int size, QWidget* parent = nullptr);

    const ThemeColor& color() const { return m_color; }
    void setColor(const ThemeColor& color);
    int dotSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints a filled circle centred in `rect`; shared with the pulsing dot.
    static void paintDot(QPainter& painter, const QRectF& rect, int size, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_color;
    int m_size;
};

} // namespace tesmerin
