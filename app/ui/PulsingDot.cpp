/*
 * Draws a status dot whose opacity comes from a looping animation, created the first time the
 * widget is shown. Until then it paints at full opacity, and so does a dot shown while reduced
 * motion is on. The reduced-motion choice is one process-wide override. Without it, the
 * environment and platform name are checked on each call.
 */
#include "app/ui/PulsingDot.h"

#include "app/ui/StatusDot.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVariantAnimation>

namespace tesmerin {

namespace {

// Empty means no override, and reduceMotion then checks the environment variable and platform on
// every call. Shared by every dot.
std::optional<bool> g_reduceMotion;

constexpr qreal kDimmedOpacity = 0.3;
constexpr int kHalfPeriodMs = 900;

} // namespace

PulsingDot::PulsingDot(const ThemeColor& color, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool PulsingDot::reduceMotion()
{
    if (g_reduceMotion) {
        return *g_reduceMotion;
    }
    return qEnvironmentVariableIsSet("TESMERIN_REDUCE_MOTION")
        || QGuiApplication::platformName() == QLatin1String("offscreen");
}

void PulsingDot::setReduceMotion(std::optional<bool> reduce)
{
    g_reduceMotion = reduce;
}

void PulsingDot::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

qreal PulsingDot::opacity() const
{
    if (!m_animation) {
        return 1.0;
    }
    return m_animation->currentValue().toReal();
}

QAbstractAnimation* PulsingDot::pulse() const
{
    return m_animation;
}

QSize PulsingDot::sizeHint() const
{
    return QSize(m_size, m_size);
}

void PulsingDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set on the first show even when motion is reduced. Showing again never builds a second
    // animation, and a later change of the setting never starts a pulse on a dot already shown.
    if (m_dimmed) {
        return;
    }
    m_dimmed = true;
    if (reduceMotion()) {
        return;
    }
    // One period swings 1 -> 0.3 -> 1 with an ease-in-out curve on each half, repeated for ever.
    m_animation = new QVariantAnimation(this);
    // 2 × 900 = 1800 ms per loop, with the 0.3 key value at the midpoint.
    m_animation->setDuration(2 * kHalfPeriodMs);
    m_animation->setStartValue(1.0);
    m_animation->setKeyValueAt(0.5, kDimmedOpacity);
    m_animation->setEndValue(1.0);
    QEasingCurve curve(QEasingCurve::Custom);
    // Maps each half of the progress onto a whole InOutSine, so the fade slows at 1 and at 0.3
    // alike. For example, progress 0.25 is half of the first half; InOutSine(0.5) = 0.5, halved
    // gives 0.25.
    curve.setCustomType([](qreal progress) {
        const QEasingCurve half(QEasingCurve::InOutSine);
        return progress < 0.5 ? half.valueForProgress(progress * 2) / 2
                              : 0.5 + half.valueForProgress(progress * 2 - 1) / 2;
    });
    m_animation->setEasingCurve(curve);
    // -1 repeats until the animation is destroyed with the widget.
    m_animation->setLoopCount(-1);
    // Repaints on every new value; qOverload picks the argument-less update().
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_animation->start();
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // 1.0 while there is no animation, otherwise the animation's current value.
    painter.setOpacity(opacity());
    StatusDot::paintDot(painter, rect(), m_size, m_color.resolve(palette()));
}

} // namespace tesmerin
