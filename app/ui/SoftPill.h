#pragma once

#include "app/ui/VardelTheme.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tesmerin {

// A small capsule label: an optional symbol and a text (shown as given) in the tint colour, on a capsule of the
// tint at 14 % opacity.
class SoftPill : public QWidget {
    Q_OBJECT
public:
    SoftPill(
        const QString& text, const std::optional<QString>& symbol, const ThemeColor& tint, QWidget* parent = nullptr);

    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;
    static constexpr int spacing = 4;
    static constexpr qreal backgroundOpacity = 0.14;

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const std::optional<QString>& symbol() const { return m_symbol; }
    const ThemeColor& tint() const { return m_tint; }

    // The small semibold caption font of the label.
    static QFont pillFont(const QFont& base);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSize() const;

    QString m_text;
    std::optional<QString> m_symbol;
    ThemeColor m_tint;
};

} // namespace tesmerin
