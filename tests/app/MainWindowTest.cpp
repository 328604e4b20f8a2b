#include "app/WindowFrame.h"
#include "app/ui/MainWindowController.h"
#include "support/AppHarness.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

TEST(WindowFrame, RestoreRules) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"too low", QStringLiteral("40 50 1100 700"), std::nullopt},
        {"too narrow", QStringLiteral("40 50 1000 900"), std::nullopt},
        {"exactly the minimum", QStringLiteral("40 50 1080 720"), QRect(40, 50, 1080, 720)},
        {"large", QStringLiteral("-20 30 1600 1000"), QRect(-20, 30, 1600, 1000)},
        {"not a frame", QStringLiteral("wide and tall"), std::nullopt},
        {"three numbers", QStringLiteral("1 2 3"), std::nullopt},
        {"empty size", QStringLiteral("1 2 0 900"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowFrame::restoredFrame(c.stored), c.expected) << c.name;
    const QRect r(12, -4, 1300, 870);
    EXPECT_EQ(WindowFrame::parse(WindowFrame::format(r)), r);
}

TEST(WindowFrame, CentresInTheAvailableArea) {
    EXPECT_EQ(WindowFrame::centred({1280, 860}, QRect(0, 0, 1600, 1000)), QRect(160, 70, 1280, 860));
    // Larger than the screen: kept at its size, pinned to the top-left of the area.
    EXPECT_EQ(WindowFrame::centred({1280, 860}, QRect(0, 20, 800, 600)), QRect(0, 20, 1280, 860));
}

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
    EXPECT_FALSE(w->isVisible());
    QToolBar* bar = c->toolbar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("PellmontMainToolbar"));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
}

TEST_F(ControllerTest, SavedFrameIsRestoredOrReplaced) {
    h.defaults.setString(WindowFrame::settingsKey, QStringLiteral("30 40 1400 900"));
    EXPECT_EQ(make()->window()->geometry(), QRect(30, 40, 1400, 900));
    h.defaults.setString(WindowFrame::settingsKey, QStringLiteral("30 40 1100 700"));
    EXPECT_EQ(make()->window()->geometry().size(), QSize(1280, 860));
}

TEST_F(ControllerTest, MovesAndResizesAreSavedAndCloseOnlyHides) {
    auto c = make();
    c->showWindow();
    c->window()->setGeometry(QRect(70, 80, 1300, 880));
    EXPECT_EQ(h.defaults.stringObject(WindowFrame::settingsKey), QStringLiteral("70 80 1300 880"));
    QPointer<QMainWindow> w = c->window();
    w->close();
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
    for (QAction* a : c->window()->actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) quit = a;
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(h.app.terminations, 1);
}

}  // namespace
