// The whole program on a private X desktop: its icon in an XEmbed tray, or its strip window
// where there is no tray, and the popover they open.
#include "menubar/DesktopSession.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr auto patient = std::chrono::seconds(30);
const QString popoverWindow =
    QStringLiteral("\"Pellmont Popover\": \\(\"pellmont\" \"Pellmont\"\\)");
const QString ourWindow = QStringLiteral("\"Pellmont\": \\(\"pellmont\" \"Pellmont\"\\)");
// The main window, however the window manager fitted it to the screen.
const QSize mainSize(800, 0);
bool isMain(const std::optional<QSize>& s) { return s && s->width() >= mainSize.width(); }

class TrayDesktopTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!DesktopSession::toolsPresent())
            GTEST_SKIP() << "Xvfb, openbox, trayer or xdotool missing (scripts/setup)";
        desktop = std::make_unique<DesktopSession>(GetParam());
        const QString config = QDir::homePath() + QStringLiteral("/xdg_config_home/Pellmont");
        QDir().mkpath(config);
        QFile conf(config + QStringLiteral("/Pellmont.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(
            "[General]\nmenuBarEnabled=true\nnetworkRecordingEnabled=false\nlocalServerEnabled="
            "false\n");
        conf.close();
        desktop->env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app = desktop->start(QStringLiteral(PELLMONT_BIN_DIR "/pellmont"), {});
        ASSERT_TRUE(waitFor(ourWindow, mainSize).has_value())
            << log().toStdString() << desktop->tree().toStdString();
        // A popup closes when the window manager activates another of our windows, so the main
        // window's activation should be over before the first click (a window manager may also
        // leave it inactive; the clicks then retry).
        TestSupport::waitUntil([&] { return isMain(desktop->activeWindowSize()); },
                               std::chrono::seconds(10));
    }

    QString log() const {
        QFile f(QDir::homePath() + QStringLiteral("/pellmont.log"));
        f.open(QIODevice::ReadOnly);
        return QStringLiteral("state %1 exit %2\n").arg(int(app->state())).arg(app->exitCode()) +
               QString::fromUtf8(f.readAll());
    }

    // The tray's embedded icon, or the strip window.
    std::optional<QRect> statusItem() const {
        if (GetParam()) return desktop->window(ourWindow, QSize(22, 22));
        return desktop->window(
            QStringLiteral("\"Pellmont Status\": \\(\"pellmont\" \"Pellmont\"\\)"));
    }
    std::optional<QRect> waitFor(const QString& pattern, QSize size = {}) const {
        std::optional<QRect> r;
        TestSupport::waitUntil([&] { return (r = desktop->window(pattern, size)).has_value(); },
                               patient);
        return r;
    }
    bool waitGone(const QString& pattern, QSize size = {},
                  std::chrono::milliseconds within = patient) const {
        return TestSupport::waitUntil([&] { return !desktop->window(pattern, size).has_value(); },
                                      within);
    }

    // Minimises the main window until it stays minimised. Qt sends the launch's activation
    // request once it has seen its window mapped; on a loaded machine that can reach the window
    // manager after the first minimise, which restores the window.
    bool minimiseMain(std::uint32_t window) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop->run(QStringLiteral("xdotool"),
                         {QStringLiteral("windowminimize"), QString::number(window)});
            if (!waitGone(ourWindow, mainSize, std::chrono::seconds(10))) continue;
            TestSupport::spin(std::chrono::milliseconds(700));
            if (!desktop->window(ourWindow, mainSize).has_value()) return true;
        }
        return false;
    }

    // Clicks the item until the popover shows: a click may land while the window manager still
    // holds the pointer from the last action, and then the popup cannot take it.
    std::optional<QRect> openPopover(const QRect& item) const {
        for (int attempt = 0; attempt < 5; ++attempt) {
            desktop->click(item.center());
            std::optional<QRect> r;
            if (TestSupport::waitUntil(
                    [&] { return (r = desktop->window(popoverWindow)).has_value(); },
                    std::chrono::seconds(5)))
                return r;
        }
        return std::nullopt;
    }

    // Clicks "Open Pellmont" in the popover, up to three times, until the main window is back.
    // A popover that does not open fails the test.
    bool openPellmontFromPopover(const QRect& item) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QRect> pop = openPopover(item);
            if (!pop) {
                ADD_FAILURE() << "the popover did not open\n" << log().toStdString();
                return false;
            }
            desktop->click(QPoint(pop->left() + 70, pop->bottom() - 22));  // "Open Pellmont"
            if (TestSupport::waitUntil(
                    [&] { return desktop->window(ourWindow, mainSize).has_value(); },
                    std::chrono::seconds(10)))
                return true;
        }
        return false;
    }

    std::unique_ptr<DesktopSession> desktop;
    QProcess* app = nullptr;
};

}  // namespace

TEST_P(TrayDesktopTest, ItemOpensThePopoverNextToItAndASecondClickOrEscapeClosesIt) {
    std::optional<QRect> item;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (item = statusItem()).has_value(); }, patient));
    if (!GetParam()) {
        // The strip sits at the top right of the screen.
        EXPECT_EQ(item->top(), 0);
        EXPECT_EQ(item->right(), 1279);
    }

    const std::optional<QRect> pop = openPopover(*item);
    ASSERT_TRUE(pop.has_value());
    EXPECT_EQ(pop->width(), 360);
    EXPECT_LE(pop->height(), 800);
    EXPECT_LE(std::abs(pop->top() - (item->bottom() + 1)), 2);  // right below the item
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(*pop));
    EXPECT_LE(pop->left(), item->center().x());
    EXPECT_GE(pop->right(), item->center().x());

    desktop->click(item->center());
    EXPECT_TRUE(waitGone(popoverWindow));
    TestSupport::spin(std::chrono::milliseconds(700));
    EXPECT_FALSE(
        desktop->window(popoverWindow).has_value());  // the closing click did not reopen it

    ASSERT_TRUE(openPopover(*item).has_value());
    desktop->key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitGone(popoverWindow));
}

TEST_P(TrayDesktopTest, QuitInThePopoverEndsTheProgram) {
    std::optional<QRect> item;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (item = statusItem()).has_value(); }, patient));
    bool quit = false;
    for (int attempt = 0; attempt < 3 && !quit; ++attempt) {
        const std::optional<QRect> pop = openPopover(*item);
        ASSERT_TRUE(pop.has_value()) << log().toStdString();
        desktop->click(QPoint(pop->right() - 30, pop->bottom() - 22));  // "Quit"
        quit = app->waitForFinished(10000);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_P(TrayDesktopTest, OpenPellmontBringsTheClosedMainWindowBack) {
    std::optional<QRect> item;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (item = statusItem()).has_value(); }, patient));
    const auto main = desktop->find(ourWindow, mainSize);
    ASSERT_TRUE(main.has_value());
    ASSERT_TRUE(desktop->closeWindow(main->first));
    // Closed for good before the popover opens: unmapped, and no longer the active window.
    ASSERT_TRUE(waitGone(ourWindow, mainSize)) << log().toStdString();
    TestSupport::waitUntil([&] { return !isMain(desktop->activeWindowSize()); },
                           std::chrono::seconds(10));
    EXPECT_NE(app->state(), QProcess::NotRunning);

    EXPECT_TRUE(openPellmontFromPopover(*item)) << log().toStdString();
}

TEST_P(TrayDesktopTest, TheItemMovesToTheStripWhenTheTrayGoesAndBackWhenItReturns) {
    const QString strip = QStringLiteral("\"Pellmont Status\": \\(\"pellmont\" \"Pellmont\"\\)");
    const QSize icon(22, 22);
    auto trayShown = [&](bool tray) {
        return TestSupport::waitUntil(
            [&] {
                return desktop->window(ourWindow, icon).has_value() == tray &&
                       desktop->window(strip).has_value() != tray;
            },
            patient);
    };
    // With a tray from the start: it goes, then comes back; without: one comes, then goes.
    const bool startsWithTray = GetParam();
    ASSERT_TRUE(trayShown(startsWithTray)) << desktop->tree().toStdString();
    for (const bool tray : {!startsWithTray, startsWithTray}) {
        if (tray)
            desktop->startTray();
        else
            desktop->killTray();
        EXPECT_TRUE(trayShown(tray)) << (tray ? "tray started" : "tray killed") << "\n"
                                     << desktop->tree().toStdString() << log().toStdString();
    }
    // The item of the moment opens the popover.
    std::optional<QRect> item;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (item = statusItem()).has_value(); }, patient));
    EXPECT_TRUE(openPopover(*item).has_value());
    EXPECT_NE(app->state(), QProcess::NotRunning);
}

TEST_P(TrayDesktopTest, OpenPellmontAndASecondLaunchRestoreTheMinimisedMainWindow) {
    std::optional<QRect> item;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (item = statusItem()).has_value(); }, patient));
    const auto main = desktop->find(ourWindow, mainSize);
    ASSERT_TRUE(main.has_value());
    for (const bool secondLaunch : {false, true}) {
        SCOPED_TRACE(secondLaunch ? "second launch" : "Open Pellmont");
        ASSERT_TRUE(minimiseMain(main->first)) << log().toStdString();
        TestSupport::waitUntil([&] { return !isMain(desktop->activeWindowSize()); },
                               std::chrono::seconds(10));

        bool back = false;
        if (secondLaunch) {
            // It hands the reopen to the running copy and exits.
            QProcess* second = desktop->start(QStringLiteral(PELLMONT_BIN_DIR "/pellmont"), {});
            EXPECT_TRUE(second->waitForFinished(30000));
            back = TestSupport::waitUntil(
                [&] { return desktop->window(ourWindow, mainSize).has_value(); },
                std::chrono::seconds(10));
        } else {
            back = openPellmontFromPopover(*item);
        }
        EXPECT_TRUE(back) << log().toStdString();
        // Restored, then raised: the window manager makes it the active window.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return isMain(desktop->activeWindowSize()); },
                                           std::chrono::seconds(10)));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, TrayDesktopTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "XEmbedTray" : "NoTray"; });
