// Texts of different sizes on one baseline, by geometry and by the pixels they draw.
#include "ui/BaselineRow.h"
#include "ui/FigureText.h"
#include "ui/Fonts.h"
#include "ui/MonitorCard.h"
#include "ui/Motion.h"
#include "support/AnimationClock.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QLabel* label(const QString& text, const QFont& font) {
    auto* l = new QLabel(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

// The lowest row of `area` with any lit pixel.
int inkBottom(const QImage& image, const QRect& area) {
    for (int y = std::min(area.bottom(), image.height() - 1); y >= std::max(0, area.top()); --y)
        for (int x = std::max(0, area.left()); x <= std::min(area.right(), image.width() - 1); ++x)
            if (qGray(image.pixel(x, y)) > 40) return y;
    return -1;
}

// The rightmost column of `area` with any lit pixel.
int inkRight(const QImage& image, const QRect& area) {
    for (int x = std::min(area.right(), image.width() - 1); x >= std::max(0, area.left()); --x)
        for (int y = std::max(0, area.top()); y <= std::min(area.bottom(), image.height() - 1); ++y)
            if (qGray(image.pixel(x, y)) > 40) return x;
    return -1;
}

QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

TEST(BaselineRow, TextsOfDifferentSizesShareOneBaseline) {
    // The big figure, the small word beside it, and a caption at the trailing end; none of
    // these texts has a descender, so their ink ends on the baseline.
    struct Case {
        const char* big;
        int bigPx;
        const char* small;
        int smallPx;
    };
    const Case cases[] = {{"25%", 36, "used", 15}, {"42", 44, "%", 20}, {"7", 32, "Last 60s", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.big);
        QWidget host;
        auto* row = new BaselineRow(&host);
        QLabel* big = label(QString::fromUtf8(c.big), Fonts::system(c.bigPx, QFont::Bold));
        QLabel* small = label(QString::fromUtf8(c.small), Fonts::system(c.smallPx));
        QLabel* trailing = label(QStringLiteral("Last"), Fonts::system(11));
        row->addWidget(big);
        row->addWidget(small);
        row->addStretch();
        row->addWidget(trailing);
        host.resize(400, row->sizeHint().height());
        host.show();
        row->activate();

        const int baseline = row->baseline();
        for (QLabel* l : {big, small, trailing})
            EXPECT_EQ(l->y() + BaselineRow::baselineOffset(l), baseline) << l->text().toStdString();
        EXPECT_EQ(trailing->geometry().right(), 399);  // the stretch took the rest
        EXPECT_EQ(small->x(), big->geometry().right() + 1 + row->spacing());
        EXPECT_EQ(host.height(), big->height());  // the tallest text sets the height

        const QImage image = render(host);
        const int bigInk = inkBottom(image, big->geometry());
        const int smallInk = inkBottom(image, small->geometry());
        const int trailingInk = inkBottom(image, trailing->geometry());
        ASSERT_GE(bigInk, 0);
        EXPECT_LE(std::abs(bigInk - smallInk), 2);
        EXPECT_LE(std::abs(bigInk - trailingInk), 2);
    }
}

TEST(BaselineRow, TheUsageFigureSitsOnTheBaselineOfItsUnitAndCaption) {
    UsageFigureRow row;
    row.resize(500, row.sizeHint().height());
    row.QWidget::show();
    auto* figure = row.findChild<FigureText*>();
    ASSERT_NE(figure, nullptr);
    const QList<QLabel*> labels = row.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);  // "Last 60s"; the figure draws its "%" itself
    const QImage image = render(row);
    const QRect unit = figure->unitGeometry().translated(figure->pos()).toAlignedRect();
    const QRect digits(figure->pos(), QSize(unit.left() - figure->x(), figure->height()));
    const int figureInk = inkBottom(image, digits);
    ASSERT_GE(figureInk, 0);
    EXPECT_LE(std::abs(inkBottom(image, unit) - figureInk), 2);
    EXPECT_LE(std::abs(inkBottom(image, labels[0]->geometry()) - figureInk), 2);
    EXPECT_EQ(labels[0]->y() + BaselineRow::baselineOffset(labels[0]),
              figure->y() + BaselineRow::baselineOffset(figure));
}

TEST(BaselineRow, TheUsageFigureStaysTightAgainstItsUnitAsItsDigitsChange) {
    // The figure changes width with its digits; its unit must follow at once, with no gap
    // left where a wider figure stood, and the row must not move.
    AnimationClock clock;
    UsageFigureRow row;
    row.resize(500, row.sizeHint().height());
    row.QWidget::show();
    auto* figure = row.findChild<FigureText*>();
    ASSERT_NE(figure, nullptr);
    const int spacing = std::max(0, row.layout()->spacing());
    const QRect place = figure->geometry();
    for (const double value : {42.0, 4.0, 100.0, 7.0, 42.0, 0.0}) {
        SCOPED_TRACE(value);
        row.setValue(value);
        clock.advance(Motion::springDurationMs());
        ASSERT_EQ(row.valueText(), QString::number(value));
        // The unit's ink starts a spacing after the digits' advance, whatever the digits.
        const QImage image = render(row);
        const QFontMetricsF metrics(figure->font());
        EXPECT_NEAR(figure->unitGeometry().left(), metrics.horizontalAdvance(row.valueText()) + spacing,
                    0.01);
        const QRect unit = figure->unitGeometry().translated(figure->pos()).toAlignedRect();
        const QRect digits(figure->pos(), QSize(unit.left() - figure->x(), figure->height()));
        ASSERT_GE(inkRight(image, unit), 0);
        EXPECT_LE(unit.left() - inkRight(image, digits), spacing + 8);
        EXPECT_EQ(figure->geometry(), place);  // nothing to lay out again
    }
}
