// The volume service on a real sound server: a private PulseAudio server with a null sink and
// two players.
#include "audio/AudioVolumeService.h"
#include "core/UserDefaults.h"
#include "platform/linux/PulseSoundServer.h"
#include "PrivatePulsePlatform.h"
#include "PrivatePulseServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

// Finds a row by its name. Null means that no such row exists, which the tests also use to see
// that an application has come or gone.
const AudioAppSession* row(const AudioVolumeService& s, const QString& name) {
    for (const AudioAppSession& r : s.sessions())
        if (r.name == name) return &r;
    return nullptr;
}

// Starts a server of its own with two playing clients for each test. Services are locals of the
// test bodies, so they are destroyed while the server member still exists.
class AudioServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (PrivatePulseServer::binary().isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        QString error;
        ASSERT_TRUE(pulse.start(error)) << error.toStdString();
        // The result is the player's process number, later used to build the expected row id and
        // to kill the player. Zero counts as a failed start.
        alpha = pulse.play(QStringLiteral("Alpha"));
        beta = pulse.play(QStringLiteral("Beta"));
        ASSERT_TRUE(alpha && beta);
        // A started player needs a moment before its stream exists on the server, so no test
        // begins until both are there.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return pulse.streams().size() == 2; },
                                           std::chrono::seconds(20)));
    }
    bool eventually(const std::function<bool()>& condition) {
        return TestSupport::waitUntil(condition, std::chrono::seconds(20));
    }
    // Reads the volume from the server and not from the service, so the checks see what really
    // arrived there.
    double linear(const QString& client) { return pulse.streams()[client].linear; }
    bool muted(const QString& client) { return pulse.streams()[client].muted; }

    PrivatePulseServer pulse;
    qint64 alpha = 0, beta = 0;
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/audio-server.conf")};
    QString journal = QDir::homePath() + QStringLiteral("/data/audio-volumes.json");
};

TEST_F(AudioServer, ListsAppliesAndPutsBack) {
    AudioVolumeService service(defaults, privatePulsePlatform(pulse.address(), journal));
    service.startMonitoring();
    ASSERT_TRUE(eventually([&] { return service.sessions().size() == 2; }));
    EXPECT_TRUE(service.isMixerAvailable());
    ASSERT_TRUE(row(service, "Alpha") && row(service, "Beta"));
    // The players have no desktop entry to stand for them, so their rows are keyed by process
    // number.
    EXPECT_EQ(row(service, "Alpha")->id, QStringLiteral("pid.%1").arg(alpha));
    const QString alphaId = row(service, "Alpha")->id, betaId = row(service, "Beta")->id;

    service.setVolume(alphaId, 50);
    // A volume of 50 is a linear 0.5. The tolerance leaves room for the whole-number steps in
    // which the server keeps volumes.
    EXPECT_TRUE(eventually([&] { return std::abs(linear("Alpha") - 0.5) < 0.001; }))
        << linear("Alpha");
    EXPECT_NEAR(linear("Beta"), 1.0, 1e-6);

    service.toggleMute(betaId);
    EXPECT_TRUE(eventually([&] { return muted("Beta"); }));
    EXPECT_FALSE(muted("Alpha"));

    // One stop has to undo both kinds of change: Alpha's volume and Beta's mute.
    service.stopMonitoring();
    EXPECT_TRUE(eventually([&] { return linear("Alpha") > 0.999 && !muted("Beta"); }));
    EXPECT_NEAR(linear("Beta"), 1.0, 1e-6);
}

TEST_F(AudioServer, AnApplicationThatExitsWhileAppliedComesBackAtItsOwnVolume) {
    AudioVolumeService service(defaults, privatePulsePlatform(pulse.address(), journal));
    service.startMonitoring();
    ASSERT_TRUE(eventually([&] { return row(service, "Alpha") != nullptr; }));
    service.setVolume(row(service, "Alpha")->id, 50);
    ASSERT_TRUE(eventually([&] { return std::abs(linear("Alpha") - 0.5) < 0.001; }));
    ::kill(pid_t(alpha), SIGKILL);
    // The service has to notice the exit while it is still monitoring, so the test waits for the
    // row to go before it stops.
    ASSERT_TRUE(eventually([&] { return row(service, "Alpha") == nullptr; }));  // the next refresh
    service.stopMonitoring();

    // Without its entry rewritten, the server would start the next Alpha stream at 0.5.
    ASSERT_TRUE(pulse.play(QStringLiteral("Alpha")));
    ASSERT_TRUE(eventually([&] { return pulse.streams().count("Alpha") == 1; }));
    // Read without waiting, because the new stream must have its own volume from the beginning.
    EXPECT_NEAR(linear("Alpha"), 1.0, 1e-6);
}

TEST_F(AudioServer, ARestartedServerIsFoundAgain) {
    AudioVolumeService service(defaults, privatePulsePlatform(pulse.address(), journal));
    service.startMonitoring();
    ASSERT_TRUE(eventually([&] { return service.sessions().size() == 2; }));
    pulse.kill();
    ASSERT_TRUE(eventually([&] { return !service.isMixerAvailable(); }));
    EXPECT_TRUE(service.sessions().isEmpty());
    QString error;
    // The service still holds the address it was given at first, so the server has to come back
    // there to be found.
    ASSERT_TRUE(pulse.start(error)) << error.toStdString();
    ASSERT_TRUE(pulse.play(QStringLiteral("Gamma")));
    // Exactly one row: the clients of the killed server must not reappear beside the new one.
    EXPECT_TRUE(
        eventually([&] { return service.sessions().size() == 1 && row(service, "Gamma"); }));
    EXPECT_TRUE(service.isMixerAvailable());
}

// Run by the next test in a process of its own, which it then kills.
TEST_F(AudioServer, DISABLED_AppliesAndWaitsToBeKilled) {
    AudioVolumeService service(defaults, privatePulsePlatformInChild());
    service.startMonitoring();
    ASSERT_TRUE(eventually([&] { return row(service, "Alpha") != nullptr; }));
    service.setVolume(row(service, "Alpha")->id, 25);
    // The word below may be printed only after the server has confirmed the change, because the
    // parent kills this process on reading it.
    ASSERT_TRUE(eventually([&] { return !service.mixer().appliedStreams().isEmpty(); }));
    // The flush matters: a killed process would never write out what is still in its buffer.
    std::cout << "applied" << std::endl;
    // Waits to be killed, but not for ever: if the parent fails, the child ends by itself after a
    // minute.
    TestSupport::spin(std::chrono::seconds(60));
}

TEST_F(AudioServer, AKilledRunIsPutBackByTheNextStart) {
    // Keeps a child from starting a further child.
    if (isTestInChild()) GTEST_SKIP();  // inside the child
    QProcess child;
    // The test is named in full because its DISABLED_ prefix keeps it out of ordinary runs.
    startTestInChild(child, QStringLiteral("AudioServer.DISABLED_AppliesAndWaitsToBeKilled"),
                     pulse.address(), journal);
    QByteArray said;
    ASSERT_TRUE(waitUntilChildSays(child, "applied", said)) << said.toStdString();
    ASSERT_TRUE(eventually([&] { return std::abs(linear("Alpha") - 0.25) < 0.001; }));
    // Ends the child at once, so neither a destructor nor stopMonitoring() gets to put the volume
    // back.
    child.kill();
    child.waitForFinished(10000);
    EXPECT_NEAR(linear("Alpha"), 0.25, 0.001);  // left at the killed run's volume
    ASSERT_TRUE(QFile::exists(journal));

    // The next start alone (no volumes applied by it) puts the stream back.
    PulseSoundServer server(pulse.address());
    AudioMixerEngine engine(&server, journal);
    // Connecting takes time, so the restore is asked for only when the server has become ready.
    server.setWatching(true);
    ASSERT_TRUE(eventually([&] { return server.state() == SoundServer::State::ready; }));
    engine.restoreStaleVolumes();
    EXPECT_TRUE(eventually([&] { return linear("Alpha") > 0.999; }));
    EXPECT_NEAR(linear("Beta"), 1.0, 1e-6);
    // The journal goes only after the put-back, and its absence shows that nothing is left to
    // undo.
    EXPECT_TRUE(eventually([&] { return !QFile::exists(journal); }));
}

// Does without the fixture, so it also runs where pulseaudio is not installed.
TEST(AudioServerAbsent, NoServerMeansNoMixerAndNothingTouched) {
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/absent.conf"));
    const QString nowhere =
        QStringLiteral("unix:") + QDir::homePath() + QStringLiteral("/no-such-socket");
    AudioPlatform platform =
        privatePulsePlatform(nowhere, QDir::homePath() + QStringLiteral("/j.json"));
    // A second handle on the server, so the test can follow its state after the service has been
    // given the platform.
    const std::shared_ptr<SoundServer> server = platform.server;
    AudioVolumeService service(defaults, platform);
    service.startMonitoring();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return server->state() == SoundServer::State::failed; }));
    EXPECT_FALSE(service.isMixerAvailable());
    EXPECT_TRUE(service.sessions().isEmpty());
    // With no server and no such row these calls must simply return.
    service.setVolume(QStringLiteral("pid.1"), 10);
    service.toggleMute(QStringLiteral("pid.1"));
    service.stopMonitoring();
}

}  // namespace
