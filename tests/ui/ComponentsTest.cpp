/*
 * Checks the shared widgets and drawing helpers mostly by rendering them into images and comparing
 * pixels, or by reading back the text, sizes and fonts they report. Sizes and inputs are fixed in
 * each test, so results compare exactly. The last test also steps an AnimationClock by hand to
 * look at a fade at chosen moments, against stills taken from rows that were never shown.
 */
#include "support/AnimationClock.h"
#include "ui/Backdrops.h"
#include "ui/Components.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPainter>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The window skips Qt's own fill beneath its backdrop, so the backdrop alone must give every
// pixel, whatever the backing store held before.
TEST(WindowBackdrop, CoversWhateverLayBeneath) {
    const QSize size(120, 200);
    QImage direct(size, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::black);
    {
        QPainter p(&direct);
        paintWindowBackdrop(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QImage cache;
    // Painting over black gave the reference. A backdrop pixel left partly transparent would let
    // the clear, magenta or white fill through and differ from it. The same cache object serves
    // all three passes, so it is empty only for the first.
    for (const QColor& beneath :
         {QColor(Qt::transparent), QColor(255, 0, 255, 128), QColor(Qt::white)}) {
        QImage store(size, QImage::Format_ARGB32_Premultiplied);
        store.fill(beneath);
        QPainter p(&store);
        paintCachedWindowBackdrop(p, QRect(QPoint(0, 0), size), size, 1, cache);
        // Painting must end before the image is read; the painter's own destructor would run only
        // after the comparison.
        p.end();
        EXPECT_EQ(store, direct) << beneath.name(QColor::HexArgb).toStdString();
    }
}

// Only a frame without a shape loses its paints; one given a shape later draws it.
TEST(ShapelessFrame, DrawsNothingUntilItHasAShape) {
    QFrame frame;
    frame.resize(40, 30);
    // A new QFrame has the NoFrame shape, so this call meets a frame without one.
    dropShapelessFramePaints(&frame);
    QImage blank(frame.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // Each call draws on a fresh copy of the transparent image. The empty flags leave out the
    // window background that render() paints by default, which would fill the image even with no
    // frame drawn.
    const auto drawn = [&] {
        QImage out = blank;
        frame.render(&out, QPoint(), QRegion(), QWidget::RenderFlags());
        return out;
    };
    EXPECT_EQ(drawn(), blank);
    frame.setFrameStyle(QFrame::Box | QFrame::Plain);
    frame.setLineWidth(2);
    EXPECT_NE(drawn(), blank);
}

TEST(StorageBar, FillWidthClampsTheFraction) {
    struct Case {
        double fraction;
        qreal expected;
    };
    // With a width of 200, 0.5 gives 100, and fractions outside 0 to 1 stop at 0 or 200. NaN fails
    // every ordered comparison, so an ordinary clamp can let it through; here it must give an
    // empty bar.
    const Case cases[] = {{1.7, 200},
                          {1.0, 200},
                          {0.5, 100},
                          {0.0, 0},
                          {-0.2, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 200}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StorageBar::fillWidth(200, c.fraction), c.expected) << c.fraction;
}

TEST(StorageBar, IsTenPixelsHigh) {
    StorageBar bar(0.5, Palette::cyan());
    // The requested height of 40 must not take effect.
    bar.resize(300, 40);
    EXPECT_EQ(bar.height(), 10);
}

TEST(RevealableSpecRow, BulletsFollowUserPerceivedCharacters) {
    const QString bullet(QChar(0x2022));
    // Eight bullets are the minimum, so the mask does not tell an empty value from a three-letter
    // one; the 20-character serial gets 20.
    EXPECT_EQ(RevealableSpecRow::maskedText(QString()), bullet.repeated(8));
    EXPECT_EQ(RevealableSpecRow::maskedText(QStringLiteral("abc")), bullet.repeated(8));
    EXPECT_EQ(RevealableSpecRow::maskedText(QStringLiteral("C02XK1ABJGH5-12345XY")),
              bullet.repeated(20));
    // Ten "é" as e + combining accent (20 code units) and ten flags (40 code units): 10 each.
    EXPECT_EQ(RevealableSpecRow::maskedText(QStringLiteral("e\u0301").repeated(10)),
              bullet.repeated(10));
    // Counting code points would not do either: an accented letter and a flag are two each, which
    // would give 20 bullets.
    EXPECT_EQ(RevealableSpecRow::maskedText(QString::fromUtf8("\U0001F1E8\U0001F1ED").repeated(10)),
              bullet.repeated(10));
}

TEST(RevealableSpecRow, ButtonTogglesTextSymbolAndTooltip) {
    RevealableSpecRow row(QStringLiteral("Serial"), QStringLiteral("ABC123"));
    EXPECT_FALSE(row.isRevealed());
    EXPECT_EQ(row.shownText(), QString(8, QChar(0x2022)));
    EXPECT_EQ(row.symbolName(), QStringLiteral("eye"));
    EXPECT_EQ(row.button()->toolTip(), QStringLiteral("Reveal"));

    row.button()->click();
    EXPECT_TRUE(row.isRevealed());
    EXPECT_EQ(row.shownText(), QStringLiteral("ABC123"));
    EXPECT_EQ(row.symbolName(), QStringLiteral("eye.slash"));
    EXPECT_EQ(row.button()->toolTip(), QStringLiteral("Hide"));
    // The value shown is the one on screen.
    bool shown = false;
    // shownText() could be right while the label still held the bullets, so the child labels are
    // searched too.
    for (QLabel* l : row.findChildren<QLabel*>())
        shown = shown || l->text() == QStringLiteral("ABC123");
    EXPECT_TRUE(shown);

    row.button()->click();
    EXPECT_FALSE(row.isRevealed());
    EXPECT_EQ(row.button()->toolTip(), QStringLiteral("Reveal"));
}

TEST(StatCard, TitleInUpperCaseAndNoSubtitleLineWhenAbsent) {
    StatCard card(QStringLiteral("Memory use"), QStringLiteral("12 GB"), std::nullopt,
                  QStringLiteral("memorychip"), Palette::green());
    EXPECT_EQ(card.titleText(), QStringLiteral("MEMORY USE"));
    EXPECT_EQ(card.subtitleText(), std::nullopt);
    const int without = card.sizeHint().height();

    StatCard with(QStringLiteral("Memory use"), QStringLiteral("12 GB"), QStringLiteral("of 16 GB"),
                  QStringLiteral("memorychip"), Palette::green());
    EXPECT_EQ(with.subtitleText(), QStringLiteral("of 16 GB"));
    EXPECT_GT(with.sizeHint().height(), without);

    // Taking the subtitle away must give back its height, leaving no empty line behind.
    with.setSubtitle(std::nullopt);
    EXPECT_EQ(with.sizeHint().height(), without);
}

TEST(StatCard, LongValueWrapsThenShrinksToEightyPercent) {
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPixelSize(20);
    FittedText fitted(QStringLiteral("A rather long value that needs more room"), base, Qt::white,
                      2, 0.8);
    const int wide = fitted.fittedFont(2000).pixelSize();
    // At 60 pixels the text cannot fit at full size, so the font stops at its floor: 20 × 0.8 =
    // 16. At 2000 it keeps its 20.
    const int narrow = fitted.fittedFont(60).pixelSize();
    EXPECT_EQ(wide, 20);
    EXPECT_EQ(narrow, 16);  // never below 80 %
}

TEST(Symbols, KnownNamesResolveToThemeFilesAndUnknownOnesStillDraw) {
    // The icon theme comes from scripts/setup.
    const QString path = Symbols::filePath(QStringLiteral("chevron.left"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("go-previous-symbolic.svg"))) << path.toStdString();
    const QPixmap pm = Symbols::pixmap(QStringLiteral("no.such.symbol"), Palette::blue(), 16, 1.0);
    ASSERT_FALSE(pm.isNull());
    const QImage image = pm.toImage();
    bool painted = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) painted = painted || qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(painted);
}

TEST(Symbols, TintReplacesTheColour) {
    // Without a theme file the tint would be tested on the fallback drawing instead of a real
    // icon.
    ASSERT_FALSE(Symbols::filePath(QStringLiteral("cpu")).isEmpty());
    const QImage image =
        Symbols::pixmap(QStringLiteral("cpu"), QColor(255, 0, 0), 22, 1.0).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Partly transparent edge pixels can have their colour rounded by premultiplied
            // storage, so the first fully opaque pixel decides.
            if (c.alpha() == 255) {
                EXPECT_EQ(c.red(), 255);
                EXPECT_EQ(c.green(), 0);
                return;
            }
        }
}

// Revealing or hiding the value fades the old text out over the new along the spring, on
// screen only.
TEST(RevealableSpecRow, TheValueChangesWithTheSpring) {
    AnimationClock clock;
    const int duration = Motion::springDurationMs();
    // The end state to compare with: a row of the same size and text, toggled while hidden so that
    // no fade runs.
    const auto still = [](bool revealed) {
        RevealableSpecRow row(QStringLiteral("Serial"), QStringLiteral("C02XK1ABJGH5"), true);
        row.resize(400, 40);
        if (revealed) row.toggle();
        return row.grab().toImage();
    };
    RevealableSpecRow row(QStringLiteral("Serial"), QStringLiteral("C02XK1ABJGH5"), true);
    row.resize(400, 40);
    // The fade needs a visible row; a transition on a hidden widget jumps straight to its end.
    row.show();
    ASSERT_EQ(row.grab().toImage(), still(false));
    row.button()->click();
    EXPECT_TRUE(row.isRevealed());
    clock.advance(0);
    const QImage start = row.grab().toImage();
    EXPECT_NE(start, still(true)) << "the bullets still show at first";
    clock.advance(duration / 3);
    const QImage middle = row.grab().toImage();
    EXPECT_NE(middle, start);
    EXPECT_NE(middle, still(true));
    // With the third already passed this makes four thirds of the duration, well past the end of
    // the fade.
    clock.advance(duration);
    EXPECT_EQ(row.grab().toImage(), still(true));

    // Toggled while hidden, the row must show the bullets at once when it returns, without the
    // clock moving.
    row.hide();
    row.toggle();
    row.show();
    EXPECT_EQ(row.grab().toImage(), still(false));
}

}  // namespace
