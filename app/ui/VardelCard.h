#pragma once

#include <QWidget>

namespace tesmerin {

// A card behind any content: a rounded rectangle filled with the panel colour, its edge stroked inside with a
// 1-pixel line in the accent colour while hovered and the border colour otherwise. Give it a layout for the content.
class VardelCard : public QWidget {
    Q_OBJECT
public:
    explicit VardelCard(QWidget* parent = nullptr, bool hovered = false, qreal radius = 12);

    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hovered;
    qreal m_radius;
};

} // namespace tesmerin
