// The whole program on a private X desktop with a window manager: where the main window opens
// at the desktop's scale factors, its frame and title bar included.
#include "menubar/DesktopSession.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString ourWindow = QStringLiteral("\"Pellmont\": \\(\"pellmont\" \"Pellmont\"\\)");

TEST(MainWindowDesktop, FrameAndMinimumFitTheScreenAtEveryScale) {
    if (!DesktopSession::toolsPresent())
        GTEST_SKIP() << "Xvfb, openbox or the X tools missing (scripts/setup)";
    const QRect screen(0, 0, 1920, 1200);
    const struct {
        const char* scale;
        QSize minimum;  // device pixels; empty: whatever the screen leaves beside the frame
    } cases[] = {
        {"1", QSize(1080, 720)},
        {"1.5", QSize(1620, 1080)},  // still room for the design's minimum
        {"2", QSize()},              // 2160 x 1440 would not fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // No saved frame: the window opens at its default size, centred.
        const QString config = QDir::homePath() + QStringLiteral("/xdg_config_home/Pellmont");
        QDir().mkpath(config);
        QFile conf(config + QStringLiteral("/Pellmont.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(
            "[General]\nmenuBarEnabled=false\nnetworkRecordingEnabled=false\nlocalServerEnabled="
            "false\n");
        conf.close();

        DesktopSession desktop(false, screen.size());
        desktop.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        desktop.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        QProcess* app = desktop.start(QStringLiteral(PELLMONT_BIN_DIR "/pellmont"), {});
        std::optional<std::pair<std::uint32_t, QRect>> main;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return (main = desktop.find(ourWindow, QSize(800, 0))).has_value(); },
            std::chrono::seconds(30)))
            << desktop.tree().toStdString();
        // The window manager frames the window, then the program places it once more.
        QRect frame;
        std::optional<QMargins> extents;
        const bool inside = TestSupport::waitUntil(
            [&] {
                main = desktop.find(ourWindow, QSize(800, 0));
                extents = main ? desktop.frameExtents(main->first) : std::nullopt;
                if (!extents) return false;
                frame = main->second.marginsAdded(*extents);
                return screen.contains(frame);
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(extents.has_value());
        EXPECT_TRUE(inside) << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width()
                            << 'x' << frame.height();
        EXPECT_GT(extents->top(), 0);  // a title bar, inside the screen with the rest

        const std::optional<QSize> minimum = desktop.minimumSize(main->first);
        ASSERT_TRUE(minimum.has_value());
        if (!c.minimum.isEmpty()) {
            EXPECT_EQ(*minimum, c.minimum);
        } else {
            EXPECT_TRUE(screen.size().shrunkBy(*extents).expandedTo(*minimum) ==
                        screen.size().shrunkBy(*extents))
                << minimum->width() << 'x' << minimum->height();
        }
        EXPECT_NE(app->state(), QProcess::NotRunning);
    }
}

}  // namespace
