/*
 * Checks the rectangle arithmetic of WindowFrame with tables of cases, then the
 * MainWindowController that opens, saves and restores a real window. A saved frame is a text of
 * four numbers, x, y, width and height, under one settings key; only a usable one is restored, and
 * it is then fitted to the screens there are. The controller tests share one harness within a
 * test, so a controller made later reads what an earlier one saved.
 */
#include "app/WindowFrame.h"
#include "app/ui/MainWindowController.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// A stored text gives a frame only if it holds four integers and neither side is below 1080 x 720.
// Everything else gives nullopt, not a corrected frame.
TEST(WindowFrame, RestoreRules) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QRect> expected;
    };
    // The bounds are inclusive and apply to each side: 1100 x 700 fails by its height alone, 1000
    // x 900 by its width alone. QRect keeps its far edge as an int, so 2147483000 + 1280 - 1 =
    // 2147484279 is past the largest value, 2147483647, and the frame is refused. The largest size
    // at 0 ends at 2147483646 and passes. A negative position is kept.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"too low", QStringLiteral("40 50 1100 700"), std::nullopt},
        {"too narrow", QStringLiteral("40 50 1000 900"), std::nullopt},
        {"exactly the minimum", QStringLiteral("40 50 1080 720"), QRect(40, 50, 1080, 720)},
        {"large", QStringLiteral("-20 30 1600 1000"), QRect(-20, 30, 1600, 1000)},
        {"not a frame", QStringLiteral("wide and tall"), std::nullopt},
        {"three numbers", QStringLiteral("1 2 3"), std::nullopt},
        {"empty size", QStringLiteral("1 2 0 900"), std::nullopt},
        {"far edge past the integers", QStringLiteral("2147483000 0 1280 860"), std::nullopt},
        {"largest integers", QStringLiteral("0 0 2147483647 2147483647"),
         QRect(0, 0, 2147483647, 2147483647)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFrame::restoredFrame(c.stored), c.expected) << c.name;
    const QRect r(12, -4, 1300, 870);
    EXPECT_EQ(WindowFrame::parse(WindowFrame::format(r)), r);
}

TEST(WindowFrame, CentresInTheAvailableArea) {
    // Half of what is left over goes to each side: (1600 - 1280) / 2 = 160 and (1000 - 860) / 2 =
    // 70.
    EXPECT_EQ(WindowFrame::centred({1280, 860}, QRect(0, 0, 1600, 1000)),
              QRect(160, 70, 1280, 860));
    // Larger than the screen: kept at its size, pinned to the top-left of the area.
    EXPECT_EQ(WindowFrame::centred({1280, 860}, QRect(0, 20, 800, 600)), QRect(0, 20, 1280, 860));
}

TEST(WindowFrame, KeptInsideAScreen) {
    const QRect primary(0, 0, 1920, 1040);  // a panel takes the bottom 40 rows
    const QRect right(1920, 0, 2560, 1440);
    const QRect scaled(0, 0, 1280, 680);  // 1920 x 1080 at a scale factor of 1.5
    const QSize minimum(1080, 720);
    // A frame is given to one screen, shrunk to it where it is larger, and then moved in by the
    // shortest way. With its monitor gone, x becomes 1920 - 1300 = 620 and y stays. The frame at
    // 1800 has 120 columns on the primary screen and 1180 on the right one, so it moves to 1920.
    // One that touches no screen lands on the first. Without screens the frame comes back
    // unchanged.
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"inside stays", QRect(100, 80, 1300, 900), {primary, right}, QRect(100, 80, 1300, 900)},
        {"on the second screen stays",
         QRect(2000, 100, 1400, 900),
         {primary, right},
         QRect(2000, 100, 1400, 900)},
        {"the largest frame", QRect(0, 0, 2147483647, 2147483647), {primary}, primary},
        {"its monitor gone", QRect(1950, 60, 1300, 900), {primary}, QRect(620, 60, 1300, 900)},
        {"far off", QRect(-9000, -9000, 1300, 900), {primary, right}, QRect(0, 0, 1300, 900)},
        {"mostly on the right",
         QRect(1800, 50, 1300, 900),
         {primary, right},
         QRect(1920, 50, 1300, 900)},
        {"taller than a scaled screen", QRect(0, 0, 1280, 860), {scaled}, QRect(0, 0, 1280, 680)},
        {"wider than the screen", QRect(-40, 10, 2000, 800), {primary}, QRect(0, 10, 1920, 800)},
        {"no screens", QRect(5, 5, 1300, 900), {}, QRect(5, 5, 1300, 900)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFrame::fitted(c.frame, c.screens, minimum), c.expected) << c.name;
    // Below the minimum only where the screen is smaller than it.
    EXPECT_EQ(WindowFrame::fitted(QRect(0, 0, 900, 600), {primary}, minimum),
              QRect(0, 0, 1080, 720));
}

// The content rectangle excludes the window manager's margins, but content and margins together
// have to fit the screen. The top margin matters most to the user: content at y 0 would put the
// title bar above the screen.
TEST(WindowFrame, FrameAndMinimumYieldToASmallScreen) {
    const QMargins titled(1, 20, 1, 5);  // the window manager's borders and title bar
    const QRect desktop(0, 0, 1920, 1200);
    const QRect halfAgain(0, 0, 1280, 800);  // 1920 x 1200 at a scale factor of 1.5
    const QRect twice(0, 0, 960, 600);       // and at 2
    const QSize minimum(1080, 720);
    // On the 1280 x 800 screen, 1280 - 1 - 1 = 1278 and 800 - 20 - 5 = 775 are left for the
    // content, which starts at (1, 20). The frame against the edge would end at 700 + 1280 + 1 =
    // 1981, past 1920, so x becomes 1920 - 1280 - 1 = 639 and the size stays.
    struct Case {
        const char* name;
        QRect content;
        QMargins margins;
        QRect screen;
        QRect expected;
    } cases[] = {
        {"title bar above the screen", QRect(0, 0, 1280, 800), titled, halfAgain,
         QRect(1, 20, 1278, 775)},
        {"larger than the screen", QRect(0, 0, 1080, 720), titled, twice, QRect(1, 20, 958, 575)},
        {"inside stays", QRect(100, 100, 1280, 860), titled, desktop, QRect(100, 100, 1280, 860)},
        {"against the edge, moved in", QRect(700, 0, 1280, 860), titled, desktop,
         QRect(639, 20, 1280, 860)},
        {"no frame", QRect(0, 0, 1280, 800), QMargins(), halfAgain, QRect(0, 0, 1280, 800)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFrame::fittedWithFrame(c.content, c.margins, {c.screen}, minimum),
                  c.expected)
            << c.name;

    // Each side is the smaller of the wanted minimum and what the screen leaves beside the frame.
    // At 1.5 that is 1278 x 775, still enough for 1080 x 720; at 2 only 958 x 575 is left. An
    // empty screen rectangle stands for no screen and leaves the minimum as it is.
    struct Minimum {
        const char* name;
        QRect screen;
        QMargins margins;
        QSize expected;
    } minimums[] = {
        {"room for it", desktop, titled, minimum},
        {"room at 1.5", halfAgain, titled, minimum},
        {"a screen smaller than it", twice, QMargins(), QSize(960, 600)},
        {"and the frame besides", twice, titled, QSize(958, 575)},
        {"no screen", QRect(), titled, minimum},
    };
    for (const Minimum& m : minimums)
        EXPECT_EQ(WindowFrame::minimumOn(m.screen, minimum, m.margins), m.expected) << m.name;
}

// GoogleTest builds the fixture anew for each test, so no settings pass from one test to the next.
// Controllers are locals or temporaries of the test body and are gone before the harness they
// refer to.
struct ControllerTest : ::testing::Test {
    AppHarness h;
    std::unique_ptr<MainWindowController> make() {
        return std::make_unique<MainWindowController>(h.defaults, h.app);
    }
};

TEST_F(ControllerTest, FirstStartOpensTheDefaultSizeWithItsChrome) {
    auto c = make();
    QMainWindow* w = c->window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Pellmont"));
    EXPECT_EQ(w->geometry().size(), QSize(1280, 860));
    EXPECT_EQ(w->minimumSize(), QSize(1080, 720));
    // The constructor only builds the window; showWindow() puts it on the screen.
    EXPECT_FALSE(w->isVisible());
    QToolBar* bar = c->toolbar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("PellmontMainToolbar"));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
}

TEST_F(ControllerTest, SavedFrameIsRestoredOrReplaced) {
    h.defaults.setString(WindowFrame::settingsKey, QStringLiteral("30 40 1400 900"));
    // The temporary controller is destroyed at the end of this statement, before the next text is
    // stored, so nothing it saves can replace that text.
    EXPECT_EQ(make()->window()->geometry(), QRect(30, 40, 1400, 900));
    h.defaults.setString(WindowFrame::settingsKey, QStringLiteral("30 40 1100 700"));
    EXPECT_EQ(make()->window()->geometry().size(), QSize(1280, 860));
    // A frame no screen can hold opens inside the screen, and is saved that way.
    h.defaults.setString(WindowFrame::settingsKey, QStringLiteral("0 0 2147483647 2147483647"));
    auto c = make();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(c->window()->geometry(), screen);
    c->showWindow();
    c->window()->close();
    EXPECT_EQ(
        WindowFrame::parse(h.defaults.stringObject(WindowFrame::settingsKey).value_or(QString())),
        screen);
}

TEST_F(ControllerTest, MovesAndResizesAreSavedOnceTheySettleAndCloseOnlyHides) {
    auto c = make();
    c->showWindow();
    const std::optional<QString> before = h.defaults.stringObject(WindowFrame::settingsKey);
    // The event loop does not run between the 40 moves, so no timer can fire and the setting must
    // still be unchanged after them. The last move has x = 30 + 39 = 69, and that is the position
    // awaited below.
    for (int step = 0; step < 40; ++step) c->window()->setGeometry(QRect(30 + step, 80, 1300, 880));
    EXPECT_EQ(h.defaults.stringObject(WindowFrame::settingsKey), before);  // still moving
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return h.defaults.stringObject(WindowFrame::settingsKey) ==
               QStringLiteral("69 80 1300 880");
    }));
    // Closing saves at once what has not settled yet.
    c->window()->setGeometry(QRect(70, 80, 1300, 880));
    // A QPointer turns null when its object is deleted, so the check after close() can tell a
    // hidden window from a destroyed one.
    QPointer<QMainWindow> w = c->window();
    w->close();
    EXPECT_EQ(h.defaults.stringObject(WindowFrame::settingsKey), QStringLiteral("70 80 1300 880"));
    EXPECT_FALSE(w->isVisible());
    ASSERT_FALSE(w.isNull());
    c->showWindow();
    EXPECT_TRUE(w->isVisible());
    // The next controller opens where this one was left.
    c.reset();
    EXPECT_EQ(make()->window()->geometry(), QRect(70, 80, 1300, 880));
}

TEST_F(ControllerTest, ControlQTerminates) {
    auto c = make();
    QAction* quit = nullptr;
    // Looks the action up by its shortcut, so the test depends neither on its text nor on its
    // place in the list.
    for (QAction* a : c->window()->actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) quit = a;
    ASSERT_NE(quit, nullptr);
    // Runs the action without a key event, so the window need not be shown or active. The harness
    // counts the termination and the test process goes on.
    quit->trigger();
    EXPECT_EQ(h.app.terminations, 1);
}

}  // namespace
