/*
 * Builds a board of the theme's widgets, renders it once in light and once in dark, and saves each
 * image as a PNG in a "screenshots" folder beside the test binary's folder. makeBoard creates the
 * widgets, and the test applies the palette, sizes the board, grabs it, writes the file and reads
 * it back. The reread checks that the file is complete and that its corner shows the theme
 * background.
 */
#include "app/ui/PulsingDot.h"
#include "app/ui/SoftPill.h"
#include "app/ui/StatusDot.h"
#include "app/ui/Symbols.h"
#include "app/ui/VardelCard.h"
#include "app/ui/VardelTheme.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace tesmerin {
namespace {

// A board of the theme's pieces: colour swatches, cards (plain and hovered) holding dots and pills, and every
// symbol, so that a reviewer can look at one picture per appearance.
std::unique_ptr<QWidget> makeBoard(bool dark)
{
    auto board = std::make_unique<QWidget>();
    board->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(board.get());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* swatches = new QGridLayout;
    int index = 0;
    // Four swatches per row, each taking two grid columns (dot, then name). For example, index 5
    // lands in row 1, columns 2 and 3.
    for (const auto& named : VardelTheme::allColors()) {
        auto* swatch = new StatusDot(named.color, 18);
        auto* name = new QLabel(QString::fromLatin1(named.name));
        swatches->addWidget(swatch, index / 4, (index % 4) * 2);
        swatches->addWidget(name, index / 4, (index % 4) * 2 + 1);
        ++index;
    }
    column->addLayout(swatches);

    // Two cards, plain first and then hovered, so both border styles appear in the picture.
    for (const bool hovered : { false, true }) {
        auto* card = new VardelCard(nullptr, hovered, 12);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->addWidget(new PulsingDot(VardelTheme::vardelOk, 8));
        row->addWidget(new QLabel(hovered ? QStringLiteral("Mail — hovered") : QStringLiteral("Mail")));
        row->addWidget(new StatusDot(VardelTheme::vardelWarn, 8));
        row->addWidget(new SoftPill(QStringLiteral("3"), QStringLiteral("square.and.pencil"), VardelTheme::vardelOk));
        row->addWidget(new SoftPill(QStringLiteral("2"), QStringLiteral("eye"), VardelTheme::vardelCyan));
        row->addWidget(new SoftPill(QStringLiteral("5"), QStringLiteral("eye.slash"), VardelTheme::vardelDanger));
        // A pill with no symbol shows the text-only layout next to the pills that have one.
        row->addWidget(new SoftPill(QStringLiteral("outside the home folder"), std::nullopt, VardelTheme::vardelText3));
        row->addStretch();
        column->addWidget(card);
    }

    auto* symbols = new QGridLayout;
    index = 0;
    // Three symbols per row. Each pixmap is drawn in the accent already resolved for this
    // appearance, since a pixmap does not follow a later palette change.
    for (const QString& name : Symbols::names()) {
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::pixmap(name, VardelTheme::vardelAccent.resolve(dark), 20));
        auto* label = new QLabel(name);
        symbols->addWidget(icon, index / 3, (index % 3) * 2);
        symbols->addWidget(label, index / 3, (index % 3) * 2 + 1);
        ++index;
    }
    column->addLayout(symbols);
    return board;
}

TEST(ThemeScreenshot, rendersLightAndDarkBoardsToPng)
{
    // cleanPath folds away the "..", so the files land one level above the test binary's folder.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage images[2];
    for (const bool dark : { false, true }) {
        const auto board = makeBoard(dark);
        board->setPalette(VardelTheme::palette(dark));
        // The board keeps its natural height but is at least 760 pixels wide.
        board->resize(board->sizeHint().expandedTo(QSize(760, 0)));
        const QImage image = board->grab().toImage();
        const QString file = folder + (dark ? QStringLiteral("/theme-dark.png") : QStringLiteral("/theme-light.png"));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        const QImage reread = QImageReader(file).read();
        EXPECT_EQ(reread.size(), image.size());
        // Pixel (2,2) lies inside the 16-pixel margin, where only the auto-filled palette
        // background shows, so it must equal the theme background for that appearance.
        EXPECT_EQ(reread.pixelColor(2, 2), VardelTheme::vardelBg.resolve(dark));
        images[dark ? 1 : 0] = image;
    }
    // The light and dark renders must differ somewhere.
    EXPECT_NE(images[0], images[1]);
}

} // namespace
} // namespace tesmerin
