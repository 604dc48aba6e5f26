/*
 * Resolves theme colours to QColor for the appearance a palette shows, and builds a whole QPalette
 * from the named colours. Light or dark is decided from the active window colour's lightness
 * alone, so the same theme colour follows whichever palette a widget has.
 */
#include "app/ui/VardelTheme.h"

#include <array>

namespace tesmerin {

namespace {

// The size is fixed at 14 and allColors hands out every slot, so adding a colour means raising the
// count too.
constexpr std::array<VardelTheme::NamedColor, 14> kColors{ {
    { "vardelBg", VardelTheme::vardelBg },
    { "vardelPanel", VardelTheme::vardelPanel },
    { "vardelNested", VardelTheme::vardelNested },
    { "vardelBorder", VardelTheme::vardelBorder },
    { "vardelBorderSoft", VardelTheme::vardelBorderSoft },
    { "vardelText", VardelTheme::vardelText },
    { "vardelText2", VardelTheme::vardelText2 },
    { "vardelText3", VardelTheme::vardelText3 },
    { "vardelAccent", VardelTheme::vardelAccent },
    { "vardelAccentSoft", VardelTheme::vardelAccentSoft },
    { "vardelOk", VardelTheme::vardelOk },
    { "vardelWarn", VardelTheme::vardelWarn },
    { "vardelDanger", VardelTheme::vardelDanger },
    { "vardelCyan", VardelTheme::vardelCyan },
} };

} // namespace

QColor ThemeColor::resolve(bool isDark) const
{
    // The masks ignore bits above 23. The opacity goes straight into alpha, so vardelAccentSoft
    // resolves in dark with alpha 0.14.
    const quint32 rgb = isDark ? dark : light;
    QColor color = QColor::fromRgbF(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
        float(rgb & 0xFF) / 255.0f, float(isDark ? darkOpacity : lightOpacity));
    return color;
}

QColor ThemeColor::resolve(const QPalette& palette) const
{
    return resolve(VardelTheme::isDark(palette));
}

std::span<const VardelTheme::NamedColor> VardelTheme::allColors()
{
    return kColors;
}

bool VardelTheme::isDark(const QPalette& palette)
{
    // Lightness below 0.5 counts as dark; exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QPalette VardelTheme::palette(bool dark)
{
    QPalette palette;
    const auto set = [&](QPalette::ColorRole role, const ThemeColor& color) {
        // Sets the role for all colour groups, so active, inactive and disabled share it unless
        // overridden below.
        palette.setColor(QPalette::All, role, color.resolve(dark));
    };
    set(QPalette::Window, vardelBg);
    set(QPalette::WindowText, vardelText);
    set(QPalette::Base, vardelPanel);
    set(QPalette::AlternateBase, vardelNested);
    set(QPalette::Text, vardelText);
    set(QPalette::PlaceholderText, vardelText3);
    set(QPalette::Button, vardelNested);
    set(QPalette::ButtonText, vardelText);
    set(QPalette::Highlight, vardelAccent);
    set(QPalette::Link, vardelAccent);
    set(QPalette::Mid, vardelBorder);
    set(QPalette::Midlight, vardelBorderSoft);
    set(QPalette::ToolTipBase, vardelPanel);
    set(QPalette::ToolTipText, vardelText);
    // Highlighted text is plain white in both appearances, not a theme colour.
    palette.setColor(QPalette::All, QPalette::HighlightedText, QColor(Qt::white));
    // These disabled-group overrides must come after the All-group calls above, which would
    // otherwise replace them.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, vardelText3.resolve(dark));
    palette.setColor(QPalette::Disabled, QPalette::Text, vardelText3.resolve(dark));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, vardelText3.resolve(dark));
    return palette;
}

} // namespace tesmerin
