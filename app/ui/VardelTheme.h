#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <span>

class QWidget;

namespace tesmerin {

// A colour with one value for the light and one for the dark appearance, chosen again every time it is drawn.
struct ThemeColor {
    quint32 light = 0;
    quint32 dark = 0;
    double lightOpacity = 1.0;
    double darkOpacity = 1.0;

    // The sRGB colour for one appearance: red from bits 16–23, green 8–15, blue 0–7, alpha the opacity.
    QColor resolve(bool dark) const;
    // The colour for the appearance the palette shows.
    QColor resolve(const QPalette& palette) const;

    bool operator==(const ThemeColor&) const = default;
};

// The application's own look: fourteen named colours in light and dark and the palette built from them.
struct VardelTheme {
    static constexpr ThemeColor vardelBg{ 0xF4F5F8, 0x0F1420 };
    static constexpr ThemeColor vardelPanel{ 0xFFFFFF, 0x161C2B };
    static constexpr ThemeColor vardelNested{ 0xF6F7F9, 0x1C2434 };
    static constexpr ThemeColor vardelBorder{ 0xE4E7EC, 0x283143 };
    static constexpr ThemeColor vardelBorderSoft{ 0xEDEFF2, 0x212A3B };
    static constexpr ThemeColor vardelText{ 0x1F2430, 0xE6E9EF };
    static constexpr ThemeColor vardelText2{ 0x434B5B, 0xABB4D0 };
    static constexpr ThemeColor vardelText3{ 0x606878, 0x858EAA };
    static constexpr ThemeColor vardelAccent{ 0x2F6BF0, 0x4F8CFF };
    static constexpr ThemeColor vardelAccentSoft{ 0xE9EEFE, 0x4F8CFF, 1.0, 0.14 };
    static constexpr ThemeColor vardelOk{ 0x16A34A, 0x34D399 };
    static constexpr ThemeColor vardelWarn{ 0xD97706, 0xFBBF24 };
    static constexpr ThemeColor vardelDanger{ 0xE5484D, 0xF87171 };
    static constexpr ThemeColor vardelCyan{ 0x0D6D78, 0x2DD4BF };

    struct NamedColor {
        const char* name;
        ThemeColor color;
    };
    // Every colour with its name, in the order above.
    static std::span<const NamedColor> allColors();

    // Dark when the palette's window colour is dark.
    static bool isDark(const QPalette& palette);

    // A widget palette in the theme's colours for one appearance.
    static QPalette palette(bool dark);
};

} // namespace tesmerin
