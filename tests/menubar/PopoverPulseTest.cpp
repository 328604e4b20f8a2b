// The popover's audio row on a real sound server: a private PulseAudio server with one player.
#include "audio/PrivatePulseServer.h"
#include "menubar/MenuBarFixture.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/PopoverControls.h"
#include "menubar/ui/PopoverSections.h"
#include "platform/linux/PulseSoundServer.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

TEST(PopoverPulse, SliderSetsTheStreamAndClosingPutsItBack) {
    if (PrivatePulseServer::binary().isEmpty()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    PrivatePulseServer pulse;
    QString error;
    ASSERT_TRUE(pulse.start(error)) << error.toStdString();
    const qint64 player = pulse.play(QStringLiteral("Alpha"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pulse.streams().count(QStringLiteral("Alpha")) == 1; },
                                       std::chrono::seconds(20)));
    auto linear = [&] { return pulse.streams()[QStringLiteral("Alpha")].linear; };

    MenuBarServices s;
    AudioVolumeService audio(s.defaults,
                             AudioPlatform{std::make_shared<PulseSoundServer>(pulse.address()),
                                           std::make_shared<NoRunningApplications>(), nullptr,
                                           QCoreApplication::applicationPid(), QStringLiteral("org.pellmont.Pellmont"),
                                           QDir::homePath() + QStringLiteral("/pulse-volumes.json")});
    MenuBarController controller;
    controller.setStatusItemFactory([](StatusArea) { return new FakeStatusItem; });
    s.handTo(controller);
    controller.audio = &audio;
    controller.install();
    controller.togglePopover({});
    MenuBarStatsPopover* popover = controller.popover();
    ASSERT_TRUE(popover->isVisible());

    const QString id = QStringLiteral("pid.%1").arg(player);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return popover->audioSection()->row(id) != nullptr; },
                                       std::chrono::seconds(20)));
    PopVolumeSlider* slider = popover->audioSection()->row(id)->slider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(PopVolumeSlider::overhang + PopVolumeSlider::trackWidth / 2, 11));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear() - 0.5) < 0.02; }, std::chrono::seconds(20)))
        << linear();

    popover->close();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(linear() - 1.0) < 0.02; }, std::chrono::seconds(20)))
        << linear();
}
