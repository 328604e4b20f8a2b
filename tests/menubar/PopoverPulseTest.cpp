// The popover's audio row on a real sound server: a private PulseAudio server with one player.
#include "audio/PrivatePulsePlatform.h"
#include "audio/PrivatePulseServer.h"
#include "menubar/MenuBarFixture.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/PopoverControls.h"
#include "menubar/ui/PopoverSections.h"
#include "platform/linux/PulseSoundServer.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace {

// A menu bar whose popover is open, its audio row fed by the private server.
struct PopoverOnPulse {
    // `volumesFile` is the mixer's journal, under the test's home.
    PopoverOnPulse(const PrivatePulseServer& pulse, const QString& volumesFile)
        : audio(s.defaults, privatePulsePlatform(pulse.address(), QDir::homePath() + volumesFile)) {
        controller.setStatusItemFactory([](StatusArea) { return new FakeStatusItem; });
        s.handTo(controller);
        controller.services.audioService = &audio;
        controller.install();
        controller.togglePopover({});
    }
    MenuBarServices s;
    AudioVolumeService audio;
    MenuBarController controller;
};

}  // namespace

TEST(PopoverPulse, SliderSetsTheStreamAndClosingPutsItBack) {
    if (PrivatePulseServer::binary().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    PrivatePulseServer pulse;
    QString error;
    ASSERT_TRUE(pulse.start(error)) << error.toStdString();
    const qint64 player = pulse.play(QStringLiteral("Alpha"));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return pulse.streams().count(QStringLiteral("Alpha")) == 1; },
                               std::chrono::seconds(20)));
    auto linear = [&] { return pulse.streams()[QStringLiteral("Alpha")].linear; };

    PopoverOnPulse open(pulse, QStringLiteral("/pulse-volumes.json"));
    MenuBarStatsPopover* popover = open.controller.popover();
    ASSERT_TRUE(popover->isVisible());

    const QString id = QStringLiteral("pid.%1").arg(player);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popover->audioSection()->row(id) != nullptr; },
                                       std::chrono::seconds(20)));
    PopVolumeSlider* slider = popover->audioSection()->row(id)->slider();
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(PopVolumeSlider::overhang + PopVolumeSlider::trackWidth / 2, 11));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear() - 0.5) < 0.02; },
                                       std::chrono::seconds(20)))
        << linear();

    popover->close();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear() - 1.0) < 0.02; },
                                       std::chrono::seconds(20)))
        << linear();
}

// A drag stays with the slider it started on: a player that starts meanwhile gets a row above
// it, under the pointer, and must not take the rest of the drag.
TEST(PopoverPulse, ARowThatAppearsMidDragNeitherTakesNorEndsTheDrag) {
    if (PrivatePulseServer::binary().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    PrivatePulseServer pulse;
    QString error;
    ASSERT_TRUE(pulse.start(error)) << error.toStdString();
    const qint64 beta = pulse.play(QStringLiteral("Beta"));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return pulse.streams().count(QStringLiteral("Beta")) == 1; },
                               std::chrono::seconds(20)));
    auto linear = [&](const QString& client) { return pulse.streams()[client].linear; };

    PopoverOnPulse open(pulse, QStringLiteral("/pulse-drag-volumes.json"));
    AudioVolumeService& audio = open.audio;
    MenuBarStatsPopover* popover = open.controller.popover();
    ASSERT_TRUE(popover->isVisible());
    QWindow* window = popover->windowHandle();
    ASSERT_TRUE(window);

    AudioSection* section = popover->audioSection();
    const QString betaId = QStringLiteral("pid.%1").arg(beta);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return section->row(betaId) != nullptr; },
                                       std::chrono::seconds(20)));
    // Points on Beta's slider, in the window's coordinates, at a fraction of the track.
    const PopVolumeSlider* slider = section->row(betaId)->slider();
    auto at = [&](double fraction) {
        return slider->mapTo(
            popover,
            QPoint(PopVolumeSlider::overhang + int(PopVolumeSlider::trackWidth * fraction), 11));
    };
    // A new row is shown and laid out a turn after it is made: the points are taken once the
    // slider sits under them.
    QPoint pressed, later;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        pressed = at(0.8);
        later = at(0.3);
        return popover->childAt(pressed) == slider && popover->childAt(later) == slider;
    })) << "Beta's slider is not laid out";

    // Pressed and moved as the window system delivers it, so the pointer's target is Qt's choice.
    QTest::mousePress(window, Qt::LeftButton, {}, pressed);
    QTest::mouseMove(window, at(0.6));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear("Beta") - 0.6) < 0.02; },
                                       std::chrono::seconds(20)))
        << linear("Beta");

    // Alpha sorts first: its new row takes the place under the pointer.
    const qint64 alpha = pulse.play(QStringLiteral("Alpha"));
    const QString alphaId = QStringLiteral("pid.%1").arg(alpha);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return section->row(alphaId) != nullptr; },
                                       std::chrono::seconds(20)));
    ASSERT_TRUE(section->row(betaId));
    auto rowUnder = [&](const QPoint& p) -> AudioAppRow* {
        for (QWidget* w = popover->childAt(p); w; w = w->parentWidget())
            if (auto* row = qobject_cast<AudioAppRow*>(w)) return row;
        return nullptr;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rowUnder(pressed) == section->row(alphaId); }))
        << "the new row is not under the pointer";

    QTest::mouseMove(window, later);
    QTest::mouseRelease(window, Qt::LeftButton, {}, later);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear("Beta") - 0.3) < 0.02; },
                                       std::chrono::seconds(20)))
        << linear("Beta");
    TestSupport::spin(std::chrono::milliseconds(200));
    EXPECT_NEAR(linear("Alpha"), 1.0, 1e-3);
    const AudioAppSession* alphaRow = nullptr;
    for (const AudioAppSession& r : audio.sessions())
        if (r.id == alphaId) alphaRow = &r;
    ASSERT_TRUE(alphaRow);
    EXPECT_EQ(alphaRow->volume, 100.0);
    EXPECT_FALSE(audio.loadVolumeOverrides().contains(alphaId));

    // Moves after the release belong to no slider.
    QTest::mouseMove(window, at(0.1));
    TestSupport::spin(std::chrono::milliseconds(200));
    EXPECT_NEAR(linear("Beta"), 0.3, 0.02);
    EXPECT_NEAR(linear("Alpha"), 1.0, 1e-3);

    // A drag on Alpha's slider whose player stops: once its row has gone, the held button moves
    // onto Beta's slider, which gets none of it.
    const PopVolumeSlider* alphaSlider = section->row(alphaId)->slider();
    QPoint top;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        top = alphaSlider->mapTo(
            popover, QPoint(PopVolumeSlider::overhang + PopVolumeSlider::trackWidth / 2, 11));
        return popover->childAt(top) == alphaSlider;
    }));
    QTest::mousePress(window, Qt::LeftButton, {}, top);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear("Alpha") - 0.5) < 0.02; },
                                       std::chrono::seconds(20)))
        << linear("Alpha");
    ::kill(pid_t(alpha), SIGKILL);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return section->row(alphaId) == nullptr; },
                                       std::chrono::seconds(20)));
    QPoint onBeta;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        onBeta = at(0.9);
        return popover->childAt(onBeta) == slider;
    }));
    QTest::mouseMove(window, onBeta);
    QTest::mouseRelease(window, Qt::LeftButton, {}, onBeta);
    TestSupport::spin(std::chrono::milliseconds(200));
    EXPECT_NEAR(linear("Beta"), 0.3, 0.02);
    popover->close();
}
