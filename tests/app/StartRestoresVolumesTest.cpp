// What a killed run left changed on a real sound server is put back when the program starts,
// without the popover being opened: a private PulseAudio server that remembers stream volumes
// (module-stream-restore), and the service container launched over it.
#include "app/ui/AppDelegate.h"
#include "app/ui/AppServices.h"
#include "audio/AudioVolumeService.h"
#include "audio/PrivatePulsePlatform.h"
#include "audio/PrivatePulseServer.h"
#include "core/UserDefaults.h"
#include "platform/linux/PulseSoundServer.h"
#include "support/AppHarness.h"
#include "support/FakeApplicationPlatform.h"
#include "support/FakePower.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

bool eventually(const std::function<bool()>& condition) {
    return TestSupport::waitUntil(condition, std::chrono::seconds(20));
}

// The run that gets killed, in a process of its own: Alpha at a quarter, then it waits.
TEST(StartRestoresVolumes, DISABLED_HoldsAVolumeUntilKilled) {
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/held.conf"));
    AudioVolumeService service(defaults, privatePulsePlatformInChild());
    service.startMonitoring();
    ASSERT_TRUE(eventually([&] { return service.sessions().size() == 1; }));
    service.setVolume(service.sessions().front().id, 25);
    ASSERT_TRUE(eventually([&] { return !service.mixer().appliedStreams().isEmpty(); }));
    std::cout << "applied" << std::endl;
    TestSupport::spin(std::chrono::seconds(60));
}

TEST(StartRestoresVolumes, AKilledRunsVolumeHandedToANewStreamIsPutBackAtStart) {
    if (isTestInChild()) GTEST_SKIP();  // inside the child
    if (PrivatePulseServer::binary().isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    PrivatePulseServer pulse;
    QString error;
    ASSERT_TRUE(pulse.start(error)) << error.toStdString();
    auto alphaPlays = [&] { return pulse.streams().count(QStringLiteral("Alpha")) == 1; };
    auto linear = [&] { return pulse.streams()[QStringLiteral("Alpha")].linear; };
    qint64 player = pulse.play(QStringLiteral("Alpha"));
    ASSERT_TRUE(player && eventually(alphaPlays));
    // The application closes its stream and opens a new one, as a player does between tracks.
    auto newStream = [&] {
        ::kill(pid_t(player), SIGKILL);
        if (!eventually([&] { return !alphaPlays(); })) return false;
        player = pulse.play(QStringLiteral("Alpha"));
        return player && eventually(alphaPlays);
    };
    const QString journal = QDir::homePath() + QStringLiteral("/data/audio-volumes.json");

    QProcess child;
    startTestInChild(child, QStringLiteral("StartRestoresVolumes.DISABLED_HoldsAVolumeUntilKilled"),
                     pulse.address(), journal);
    QByteArray said;
    ASSERT_TRUE(waitUntilChildSays(child, "applied", said)) << said.toStdString();
    ASSERT_TRUE(eventually([&] { return std::abs(linear() - 0.25) < 0.001; })) << linear();
    child.kill();
    child.waitForFinished(10000);
    ASSERT_TRUE(QFile::exists(journal));

    // The server hands the killed run's volume to the application's next stream.
    ASSERT_TRUE(newStream());
    ASSERT_NEAR(linear(), 0.25, 0.001);

    // The next start, with the popover never opened.
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/start.conf"));
    FakeApplicationPlatform app;
    FakePowerTool powerTool;
    FakePowerAssertions powerAssertions;
    PlatformServices platform{&defaults, &app, &powerTool, &powerAssertions,
                              privatePulsePlatform(pulse.address(), journal)};
    platform.serverPort = AppHarness::freePort();
    AppServices services(platform);
    AppDelegate delegate(app, [&]() -> AppServices& { return services; });
    services.launch(delegate.shouldStayAlive);
    EXPECT_TRUE(eventually([&] { return linear() > 0.999; })) << linear();
    EXPECT_FALSE(services.services.audioService->isMonitoring());
    EXPECT_TRUE(eventually([&] { return !QFile::exists(journal); }));

    // The server's remembered entry holds the original again: the stream after that starts there.
    ASSERT_TRUE(newStream());
    EXPECT_NEAR(linear(), 1.0, 1e-3);
}

}  // namespace
