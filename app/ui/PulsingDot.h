#pragma once

#include "app/ui/VardelTheme.h"

#include <QWidget>

#include <optional>

class QAbstractAnimation;
class QVariantAnimation;

namespace tesmerin {

// A status dot that fades between full opacity and 0.3 and back, 0.9 seconds each way, once it is first shown.
// With reduced motion it stays at full opacity.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    PulsingDot(const ThemeColor& color, int size, QWidget* parent = nullptr);

    // Whether dots stay still: the value set here, else on when TESMERIN_REDUCE_MOTION is set or the display is
    // the headless "offscreen" platform (where nobody watches, and tests want still pictures).
    static bool reduceMotion();
    static void setReduceMotion(std::optional<bool> reduce);

    const ThemeColor& color() const { return m_color; }
    void setColor(const ThemeColor& color);
    int dotSize() const { return m_size; }
    // True from the moment the dot first came on screen.
    bool dimmed() const { return m_dimmed; }
    // The opacity the dot is drawn with now.
    qreal opacity() const;
    // The running pulse, or nullptr while the dot is still.
    QAbstractAnimation* pulse() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ThemeColor m_color;
    int m_size;
    bool m_dimmed = false;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace tesmerin
