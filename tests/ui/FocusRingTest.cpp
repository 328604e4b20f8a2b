// The kit's focus ring: drawn around a control the keyboard focused, never after a click, and
// gone with the focus.
#include "ui/Components.h"
#include "ui/DarkLook.h"
#include "ui/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The brightest pixel on the band just outside the control's left edge, at its middle.
int ringBrightness(QWidget* window, QWidget* control) {
    // Grabs the whole window, because the ring lies outside the control's own rectangle and a grab
    // of the control would miss it.
    const QImage image = window->grab().toImage();
    // The image is in device pixels and mapTo() gives logical ones, so positions are multiplied by
    // this ratio before a pixel is read.
    const qreal dpr = image.devicePixelRatio();
    const QPoint left = control->mapTo(window, QPoint(0, control->height() / 2));
    int best = 0;
    // Starts at 1 because left.x() is still the control's own first column. Taking the maximum
    // finds the line wherever it falls within the band.
    for (int dx = 1; dx <= FocusRing::offset; ++dx)
        best = std::max(best, qGray(image.pixel(QPoint(left.x() - dx, left.y()) * dpr)));
    return best;
}

// The brightest pixel near where the ring's top-left corner arc crosses its diagonal.
int cornerBrightness(QWidget* window, QWidget* control) {
    const QImage image = window->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // The arc is taken to run `grow` outside the control, so its radius is the default radius plus
    // `grow`, and its centre lies that radius in from the enlarged top-left corner.
    const qreal grow = FocusRing::offset - 0.75;
    const qreal r = FocusRing::defaultRadius + grow;
    const QPointF topLeft = QPointF(control->mapTo(window, QPoint(0, 0))) - QPointF(grow, grow);
    const QPointF centre = topLeft + QPointF(r, r);
    // The point of a circle at 45 degrees lies r / sqrt(2) to the left of and above its centre:
    // for r = 10, about 7.07 each way.
    const QPoint on = (centre - QPointF(r, r) / std::sqrt(2.0)).toPoint();
    int best = 0;
    // Rounding to a whole pixel can miss a thin line by one, so the 3 x 3 block around the point
    // is searched.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, qGray(image.pixel((on + QPoint(dx, dy)) * dpr)));
    return best;
}

// An active window with the two kinds of control the ring is tested on: a plain push button and
// the reveal button inside a row. The layout makes `window` the parent of both widgets, so it
// deletes them and the raw pointers are valid as long as it lives.
class FocusRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkLook(*qApp);
        auto* l = new QVBoxLayout(&window);
        // The margins and the spacing leave free background around the controls, which the
        // brightness helpers read.
        l->setContentsMargins(20, 20, 20, 20);
        l->setSpacing(16);
        button = new QPushButton(QStringLiteral("Check for Updates"));
        row = new RevealableSpecRow(QStringLiteral("Serial Number"), QStringLiteral("C02XK1ABJGH5"),
                                    true);
        l->addWidget(button);
        l->addWidget(row);
        window.resize(360, 160);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so hasFocus() in the
        // tests depends on this wait. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        revealButton = row->findChild<QAbstractButton*>();
        ASSERT_NE(revealButton, nullptr);
    }

    QWidget window;
    QPushButton* button = nullptr;
    RevealableSpecRow* row = nullptr;
    QAbstractButton* revealButton = nullptr;
};

}  // namespace

TEST_F(FocusRingTest, KeyboardFocusDrawsTheRingAndAClickDoesNot) {
    struct Case {
        Qt::FocusReason reason;
        bool ring;
    };
    // Focus set by the program, with OtherFocusReason, is expected to show the ring just as the
    // keyboard reasons do; only the mouse is not.
    const Case cases[] = {{Qt::TabFocusReason, true},
                          {Qt::BacktabFocusReason, true},
                          {Qt::ShortcutFocusReason, true},
                          {Qt::OtherFocusReason, true},
                          {Qt::MouseFocusReason, false}};
    for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(revealButton)}) {
        // Measured per control before it gets the focus, so the later comparisons are relative and
        // do not depend on the exact colours of the look.
        const int unfocused = ringBrightness(&window, control);
        const int unfocusedCorner = cornerBrightness(&window, control);
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.reason));
            // setFocus() on a widget that already has the focus sends no new focus event, so
            // without this step the next reason would never reach the control.
            window.setFocus(Qt::OtherFocusReason);  // away from the control first
            control->setFocus(c.reason);
            ASSERT_TRUE(control->hasFocus());
            // For the mouse this requires only that the ring is not on this control; the
            // brightness check below covers what is drawn.
            EXPECT_EQ(FocusRing::current() == control, c.ring);
            const int brightness = ringBrightness(&window, control);
            if (c.ring) {
                // The ring must raise the grey level by more than 40 at the edge, but only by more
                // than 25 at the corner. Without a ring, a difference of up to 5 is tolerated.
                EXPECT_GT(brightness, unfocused + 40) << control->metaObject()->className();
                // The rounded corners are drawn too, not cut off.
                EXPECT_GT(cornerBrightness(&window, control), unfocusedCorner + 25)
                    << control->metaObject()->className();
            } else
                EXPECT_LE(brightness, unfocused + 5) << control->metaObject()->className();
        }
    }
    // The focus moving on takes the ring with it.
    button->setFocus(Qt::TabFocusReason);
    const int ringed = ringBrightness(&window, button);
    revealButton->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(FocusRing::current(), revealButton);
    // Compared with the ringed value, so this shows that the old ring was erased from the window,
    // beyond current() naming another control.
    EXPECT_LT(ringBrightness(&window, button), ringed - 40);
    button->clearFocus();
    // Only the reveal button has the focus by now, so this is the call that must leave no ring at
    // all.
    revealButton->clearFocus();
    EXPECT_EQ(FocusRing::current(), nullptr);
}

TEST(FocusRing, AControlFlushWithItsRowsEdgeKeepsThatSideOfTheRing) {
    applyDarkLook(*qApp);
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* rowWidget = new QWidget;  // a row whose layout puts the button on its right edge
    auto* row = new QHBoxLayout(rowWidget);
    // With no margin, the ring's right side falls outside the row widget, so anything painted
    // within the row's own bounds would be cut off there.
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* button = new QPushButton(QStringLiteral("Copy"));
    row->addWidget(button);
    outer->addWidget(rowWidget);
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto rightBand = [&] {
        const QImage image = window.grab().toImage();
        // width() - 1 is the button's last column, so dx = 1 below reads the first one outside it.
        const QPoint right =
            button->mapTo(&window, QPoint(button->width() - 1, button->height() / 2));
        int best = 0;
        for (int dx = 1; dx <= FocusRing::offset; ++dx)
            best = std::max(best, qGray(image.pixel(right.x() + dx, right.y())));
        return best;
    };
    const int before = rightBand();
    window.setFocus(Qt::OtherFocusReason);
    button->setFocus(Qt::TabFocusReason);
    // Fatal, because the brightness below says something about a cut-off side only if the ring is
    // on this button.
    ASSERT_EQ(FocusRing::current(), button);
    EXPECT_GT(rightBand(), before + 40);
}

TEST(FocusRing, APageScrollerIsMarkedAndAListMarksItsOwnRow) {
    applyDarkLook(*qApp);
    QWidget window;
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(20, 20, 20, 20);
    auto* list = new QListWidget;
    list->addItems({QStringLiteral("Summary"), QStringLiteral("CPU")});
    auto* scroller = new QScrollArea;
    scroller->setWidget(new QLabel(QStringLiteral("A page")));
    l->addWidget(list);
    l->addWidget(scroller);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Both controls get the focus for the same Tab reason, so the different outcome comes from the
    // kind of control alone.
    const struct {
        QWidget* control;
        bool ring;
    } cases[] = {{scroller, true}, {list, false}};
    for (const auto& c : cases) {
        window.setFocus(Qt::OtherFocusReason);
        c.control->setFocus(Qt::TabFocusReason);
        // Without this check the list would pass even if it had never taken the focus, since no
        // ring is what its case expects.
        ASSERT_TRUE(c.control->hasFocus());
        EXPECT_EQ(FocusRing::current() == c.control, c.ring)
            << c.control->metaObject()->className();
    }
}
