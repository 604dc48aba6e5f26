/*
 * Tests the theme. It checks each colour per appearance, the darkness test on a palette, and the
 * painted widgets by sampling pixels of their renders. It also covers the pulsing dot's animation
 * and the symbol font. render applies a theme palette and grabs the widget into ARGB32, and near
 * compares only the RGB channels within a tolerance.
 */
#include "app/ui/PulsingDot.h"
#include "app/ui/SoftPill.h"
#include "app/ui/StatusDot.h"
#include "app/ui/Symbols.h"
#include "app/ui/VardelCard.h"
#include "app/ui/VardelTheme.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QRawFont>

#include <cmath>

namespace tesmerin {
namespace {

// The expected colours are lowercase "#rrggbb" strings as QColor::name gives them. Alpha is listed
// separately because name leaves it out.
struct ColorCase {
    const char* name;
    ThemeColor color;
    const char* dark;
    double darkAlpha;
    const char* light;
    double lightAlpha;
    friend void PrintTo(const ColorCase& row, std::ostream* out) { *out << row.name; }
};

class ThemeColors : public ::testing::TestWithParam<ColorCase> { };

TEST_P(ThemeColors, resolvePerAppearance)
{
    const QColor dark = GetParam().color.resolve(true);
    const QColor light = GetParam().color.resolve(false);
    EXPECT_EQ(dark.name(), QString::fromLatin1(GetParam().dark));
    // 0.003 allows for alpha stored in 8 bits. For example, 0.14 becomes 36/255 ≈ 0.1412, which is
    // off by about 0.0012.
    EXPECT_NEAR(dark.alphaF(), GetParam().darkAlpha, 0.003);
    EXPECT_EQ(light.name(), QString::fromLatin1(GetParam().light));
    EXPECT_NEAR(light.alphaF(), GetParam().lightAlpha, 0.003);
}

// vardelAccentSoft is the only colour with a partial alpha: the accent at 0.14 in dark, and an
// opaque tint in light. Each test instance is named after its row.
INSTANTIATE_TEST_SUITE_P(Table, ThemeColors,
    ::testing::Values(ColorCase{ "vardelBg", VardelTheme::vardelBg, "#0f1420", 1, "#f4f5f8", 1 },
        ColorCase{ "vardelPanel", VardelTheme::vardelPanel, "#161c2b", 1, "#ffffff", 1 },
        ColorCase{ "vardelNested", VardelTheme::vardelNested, "#1c2434", 1, "#f6f7f9", 1 },
        ColorCase{ "vardelBorder", VardelTheme::vardelBorder, "#283143", 1, "#e4e7ec", 1 },
        ColorCase{ "vardelBorderSoft", VardelTheme::vardelBorderSoft, "#212a3b", 1, "#edeff2", 1 },
        ColorCase{ "vardelText", VardelTheme::vardelText, "#e6e9ef", 1, "#1f2430", 1 },
        ColorCase{ "vardelText2", VardelTheme::vardelText2, "#abb4d0", 1, "#434b5b", 1 },
        ColorCase{ "vardelText3", VardelTheme::vardelText3, "#858eaa", 1, "#606878", 1 },
        ColorCase{ "vardelAccent", VardelTheme::vardelAccent, "#4f8cff", 1, "#2f6bf0", 1 },
        ColorCase{ "vardelAccentSoft", VardelTheme::vardelAccentSoft, "#4f8cff", 0.14, "#e9eefe", 1 },
        ColorCase{ "vardelOk", VardelTheme::vardelOk, "#34d399", 1, "#16a34a", 1 },
        ColorCase{ "vardelWarn", VardelTheme::vardelWarn, "#fbbf24", 1, "#d97706", 1 },
        ColorCase{ "vardelDanger", VardelTheme::vardelDanger, "#f87171", 1, "#e5484d", 1 },
        ColorCase{ "vardelCyan", VardelTheme::vardelCyan, "#2dd4bf", 1, "#0d6d78", 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeColor, splitsTheValueIntoChannels)
{
    // The arguments are read as light value, dark value, light alpha, dark alpha. For example,
    // 0x123456 splits into red 0x12, green 0x34 and blue 0x56.
    const ThemeColor color{ 0x123456, 0xA0B0C0, 0.5, 0.25 };
    EXPECT_EQ(color.resolve(false).red(), 0x12);
    EXPECT_EQ(color.resolve(false).green(), 0x34);
    EXPECT_EQ(color.resolve(false).blue(), 0x56);
    EXPECT_NEAR(color.resolve(false).alphaF(), 0.5, 0.003);
    EXPECT_EQ(color.resolve(true).red(), 0xA0);
    EXPECT_EQ(color.resolve(true).blue(), 0xC0);
    EXPECT_NEAR(color.resolve(true).alphaF(), 0.25, 0.003);
}

TEST(ThemeAppearance, isDarkWhenTheWindowColourIsDark)
{
    const struct {
        QColor window;
        bool dark;
    } cases[] = {
        { QColor("#000000"), true },
        { QColor("#0f1420"), true },
        { QColor("#5a5a5a"), true },
        { QColor("#a0a0a0"), false },
        { QColor("#f4f5f8"), false },
        { QColor("#ffffff"), false },
    };
    for (const auto& row : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, row.window);
        EXPECT_EQ(VardelTheme::isDark(palette), row.dark) << row.window.name().toStdString();
        EXPECT_EQ(VardelTheme::vardelOk.resolve(palette), VardelTheme::vardelOk.resolve(row.dark));
    }
    EXPECT_TRUE(VardelTheme::isDark(VardelTheme::palette(true)));
    EXPECT_FALSE(VardelTheme::isDark(VardelTheme::palette(false)));
    EXPECT_EQ(VardelTheme::palette(true).color(QPalette::Window), VardelTheme::vardelBg.resolve(true));
    // The count matches the fourteen rows of the colour table.
    EXPECT_EQ(VardelTheme::allColors().size(), 14u);
}

QImage render(QWidget& widget, const QSize& size, bool dark)
{
    widget.setPalette(VardelTheme::palette(dark));
    widget.resize(size);
    // Converting gives one known pixel format whatever grab returns.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    // Alpha is not compared, only the three colour channels.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The 10-pixel dot fills the centre of a 20-pixel widget, but the corner at (1,1) is more than 40
// away in some channel, so the dot does not paint the whole widget. The second render shows the
// same widget follows a palette change.
TEST(ThemeStatusDot, drawsItsColourForTheAppearanceAndFollowsAChange)
{
    StatusDot dot(VardelTheme::vardelOk, 10);
    EXPECT_EQ(dot.sizeHint(), QSize(10, 10));
    const QImage light = render(dot, QSize(20, 20), false);
    EXPECT_TRUE(near(light.pixelColor(10, 10), VardelTheme::vardelOk.resolve(false)));
    EXPECT_FALSE(near(light.pixelColor(1, 1), VardelTheme::vardelOk.resolve(false), 40));
    const QImage dark = render(dot, QSize(20, 20), true);
    EXPECT_TRUE(near(dark.pixelColor(10, 10), VardelTheme::vardelOk.resolve(true)));
}

TEST(ThemeCard, fillsWithThePanelAndStrokesBorderOrAccent)
{
    const struct {
        bool dark;
        bool hovered;
        ThemeColor edge;
    } cases[] = {
        { false, false, VardelTheme::vardelBorder },
        { false, true, VardelTheme::vardelAccent },
        { true, false, VardelTheme::vardelBorder },
        { true, true, VardelTheme::vardelAccent },
    };
    // The centre shows the panel fill. The outer column 0 and bottom row 59 show the edge colour,
    // and column 1 is panel again, so the stroke is one pixel wide. Hovering swaps the border
    // colour for the accent.
    for (const auto& row : cases) {
        VardelCard card(nullptr, row.hovered, 10);
        const QImage image = render(card, QSize(120, 60), row.dark);
        EXPECT_TRUE(near(image.pixelColor(60, 30), VardelTheme::vardelPanel.resolve(row.dark)));
        EXPECT_TRUE(near(image.pixelColor(0, 30), row.edge.resolve(row.dark))) << row.dark << row.hovered;
        EXPECT_TRUE(near(image.pixelColor(60, 59), row.edge.resolve(row.dark))) << row.dark << row.hovered;
        EXPECT_TRUE(near(image.pixelColor(1, 30), VardelTheme::vardelPanel.resolve(row.dark)));
    }
}

TEST(ThemeCard, redrawsWhenHoverChanges)
{
    VardelCard card;
    const QImage before = render(card, QSize(80, 40), false);
    card.setHovered(true);
    const QImage after = render(card, QSize(80, 40), false);
    // setHovered must repaint with the accent edge without any other call.
    EXPECT_FALSE(near(before.pixelColor(0, 20), after.pixelColor(0, 20)));
}

TEST(ThemeSoftPill, padsTheTextAndTheOptionalSymbol)
{
    SoftPill plain(QStringLiteral("outside the home folder"), std::nullopt, VardelTheme::vardelText3);
    SoftPill withSymbol(
        QStringLiteral("outside the home folder"), QStringLiteral("externaldrive"), VardelTheme::vardelText3);
    const QFontMetrics metrics(SoftPill::pillFont(plain.font()));
    // Width is 8 pixels of padding on each side plus the text's advance, and height is 3 pixels
    // above and below plus the line height. A symbol adds a square one line high plus a 4-pixel
    // gap. For example, text 150 wide and 14 high gives 166 by 20, and 184 by 20 with a symbol.
    EXPECT_EQ(plain.sizeHint(), QSize(2 * 8 + metrics.horizontalAdvance(plain.text()), 2 * 3 + metrics.height()));
    EXPECT_EQ(withSymbol.sizeHint().height(), plain.sizeHint().height());
    EXPECT_EQ(withSymbol.sizeHint().width(), plain.sizeHint().width() + metrics.height() + 4);
    EXPECT_TRUE(SoftPill::pillFont(plain.font()).weight() >= QFont::DemiBold);
}

TEST(ThemeSoftPill, drawsTheCapsuleInTheTintAtLowOpacity)
{
    SoftPill pill(QStringLiteral("x"), std::nullopt, VardelTheme::vardelDanger);
    // A translucent background lets the capsule blend over the white image instead of over a
    // filled widget background.
    pill.setAttribute(Qt::WA_TranslucentBackground);
    const QSize size = pill.sizeHint();
    pill.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    pill.setPalette(VardelTheme::palette(false));
    pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor tint = VardelTheme::vardelDanger.resolve(false);
    // The expected colour is the tint at 0.14 over white, per channel 1 − 0.14 + 0.14 × c. For
    // example, c = 0.5 gives 0.93.
    const QColor expected = QColor::fromRgbF(float(1 - 0.14 + 0.14 * tint.redF()),
        float(1 - 0.14 + 0.14 * tint.greenF()), float(1 - 0.14 + 0.14 * tint.blueF()));
    // Column 3 at mid-height lies inside the capsule, while (0,0) is outside its rounded end and
    // stays white.
    EXPECT_TRUE(near(image.pixelColor(3, size.height() / 2), expected, 3))
        << image.pixelColor(3, size.height() / 2).name().toStdString();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

TEST(ThemeAppearance, themedWidgetsFollowAnApplicationPaletteChange)
{
    const QPalette original = QApplication::palette();
    QWidget window;
    auto* card = new VardelCard(&window);
    auto* dot = new StatusDot(VardelTheme::vardelWarn, 10, card);
    card->resize(60, 30);
    dot->setGeometry(20, 5, 20, 20);
    for (const bool dark : { false, true, false }) {
        // processEvents delivers the palette change before grabbing. The sequence false, true,
        // false checks that widgets switch back as well as forward.
        QApplication::setPalette(VardelTheme::palette(dark));
        QApplication::processEvents();
        const QImage image = card->grab().toImage();
        EXPECT_TRUE(near(image.pixelColor(30, 15), VardelTheme::vardelWarn.resolve(dark))) << dark;
        EXPECT_TRUE(near(image.pixelColor(5, 15), VardelTheme::vardelPanel.resolve(dark))) << dark;
    }
    // The original palette is restored so later tests do not inherit a theme palette.
    QApplication::setPalette(original);
}

class ThemePulsingDot : public ::testing::Test {
protected:
    // Resets the override to nullopt so a forced setting never leaks into later tests.
    void TearDown() override { PulsingDot::setReduceMotion(std::nullopt); }
};

// With no override, this test expects reduceMotion to report true. Showing the dot then creates no
// animation and keeps its opacity at 1.0, and setColor repaints it in the new colour.
TEST_F(ThemePulsingDot, staysStillUnderReducedMotionAndInHeadlessRuns)
{
    EXPECT_TRUE(PulsingDot::reduceMotion());
    PulsingDot dot(VardelTheme::vardelOk, 8);
    EXPECT_FALSE(dot.dimmed());
    dot.show();
    EXPECT_TRUE(dot.dimmed());
    EXPECT_EQ(dot.pulse(), nullptr);
    EXPECT_DOUBLE_EQ(dot.opacity(), 1.0);
    EXPECT_TRUE(near(render(dot, QSize(16, 16), true).pixelColor(8, 8), VardelTheme::vardelOk.resolve(true)));
    dot.setColor(VardelTheme::vardelDanger);
    EXPECT_TRUE(near(render(dot, QSize(16, 16), true).pixelColor(8, 8), VardelTheme::vardelDanger.resolve(true)));
}

TEST_F(ThemePulsingDot, pulsesBetweenFullAndDimOnceShown)
{
    // Forcing motion on makes show create the animation; before show there is none.
    PulsingDot::setReduceMotion(false);
    PulsingDot dot(VardelTheme::vardelOk, 8);
    EXPECT_EQ(dot.pulse(), nullptr);
    dot.show();
    ASSERT_NE(dot.pulse(), nullptr);
    EXPECT_EQ(dot.pulse()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(dot.pulse()->loopCount(), -1);
    const struct {
        int ms;
        double opacity;
    } samples[] = { { 0, 1.0 }, { 450, 0.65 }, { 900, 0.3 }, { 1350, 0.65 }, { 1799, 1.0 } };
    for (const auto& sample : samples) {
        dot.pulse()->setCurrentTime(sample.ms);
        EXPECT_NEAR(dot.opacity(), sample.opacity, 0.01) << sample.ms;
    }
    dot.pulse()->setCurrentTime(225);
    // At 225 ms a linear fade would be at 0.825 and an eased one stays higher. The check only
    // requires more than 0.75.
    EXPECT_GT(dot.opacity(), 0.65 + 0.1) << "eases in rather than fading linearly";
}

// Each name must map to a glyph whose base character, and badge character when the badge is
// non-zero, exist in the icon font. Its render must be inked in the requested red: every pixel
// with alpha above 128 must be strongly red, and more than 20 such pixels must exist. The final
// count check means the list covers every known symbol name.
TEST(ThemeSymbols, mapEverySymbolTheScreensName)
{
    const char* names[] = { "plus", "xmark", "lock", "pencil", "square.and.pencil", "gearshape", "eye", "eye.slash",
        "externaldrive", "info.circle", "exclamationmark.triangle", "exclamationmark.triangle.fill", "arrow.clockwise",
        "chevron.right", "list.bullet.rectangle", "square.grid.2x2", "square.stack.3d.up", "tray.full", "app.dashed",
        "line.3.horizontal.decrease.circle", "shield.fill", "shield.lefthalf.filled", "checkmark.shield",
        "exclamationmark.shield", "folder.badge.plus", "questionmark.folder", "waveform.badge.magnifyingglass" };
    ASSERT_TRUE(Symbols::fontFamily().has_value()) << "icon font missing: " << Symbols::defaultFontFile().toStdString();
    const QRawFont font(Symbols::defaultFontFile(), 16);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto glyph = Symbols::glyph(QString::fromLatin1(name));
        ASSERT_TRUE(glyph.has_value());
        EXPECT_TRUE(font.supportsCharacter(QChar(glyph->base)));
        EXPECT_TRUE(glyph->badge == 0 || font.supportsCharacter(QChar(glyph->badge)));
        const QImage image = Symbols::pixmap(QString::fromLatin1(name), QColor(Qt::red), 24).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 128) {
                    ++inked;
                    EXPECT_GT(pixel.red(), 200);
                    EXPECT_LT(pixel.green(), 60);
                }
            }
        }
        EXPECT_GT(inked, 20);
    }
    EXPECT_EQ(Symbols::names().size(), qsizetype(std::size(names)));
}

TEST(ThemeSymbols, unknownNamesGiveNothing)
{
    // An unknown name gives no glyph, a null pixmap and a null icon, and a known name at size 0
    // also gives a null pixmap.
    EXPECT_FALSE(Symbols::glyph(QStringLiteral("no.such.symbol")).has_value());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 16).isNull());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("plus"), Qt::black, 0).isNull());
}

TEST(ThemeSymbols, badgesChangeThePicture)
{
    // The check and exclamation badges must each draw something different from the other shield
    // variant.
    const QImage shield = Symbols::pixmap(QStringLiteral("shield.fill"), Qt::black, 32).toImage();
    const QImage checked = Symbols::pixmap(QStringLiteral("checkmark.shield"), Qt::black, 32).toImage();
    const QImage warned = Symbols::pixmap(QStringLiteral("exclamationmark.shield"), Qt::black, 32).toImage();
    EXPECT_NE(shield, checked);
    EXPECT_NE(checked, warned);
}

} // namespace
} // namespace tesmerin
