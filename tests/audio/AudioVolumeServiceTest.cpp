// The volume service and its engine over a sound server in memory.
#include "audio/AudioVolumeService.h"
#include "platform/NowPlayingSource.h"
#include "core/UserDefaults.h"
#include "support/FakeSoundServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace {

// One channel at 100 percent; a volume of 50 is expected on the server as half of it.
constexpr std::uint32_t unity = FakeSoundServer::unity;

// A process table made of two maps. A process missing from the first has no application, and its
// row is then keyed by its process number. The second map gives the parents that discovery climbs
// to find the application a helper process belongs to.
struct FakeApplications : RunningApplications {
    std::map<qint64, RunningApplication> apps;
    std::map<qint64, qint64> parents;
    std::optional<RunningApplication> application(qint64 pid) override {
        auto it = apps.find(pid);
        if (it == apps.end()) return std::nullopt;
        return it->second;
    }
    std::optional<qint64> parentPid(qint64 pid) override {
        auto it = parents.find(pid);
        if (it == parents.end()) return std::nullopt;
        return it->second;
    }
};

// Looks a track up by application id alone. The process number is ignored, and an unknown id has
// no track.
struct FakeNowPlaying : NowPlayingSource {
    std::map<QString, QString> tracks;
    std::optional<QString> nowPlaying(const QString& appId, qint64) override {
        auto it = tracks.find(appId);
        if (it == tracks.end()) return std::nullopt;
        return it->second;
    }
};

// Keeps the server, the stored settings and the journal while the service over them can be dropped
// and built again. A test plays the next run of the program with service_.reset() followed by
// another call of service(). What carries over is then just what the old service wrote down or
// left on the server.
struct ServiceFixture : ::testing::Test {
    ServiceFixture() : defaults(QDir::homePath() + QStringLiteral("/audio.conf")) {
        // The settings and the journal are files that outlive a single test, so what an earlier
        // test left must be cleared before a service can read it.
        for (const QString& key :
             {AudioVolumeService::volumeOverridesKey, AudioVolumeService::muteOverridesKey})
            defaults.remove(key);
        QFile::remove(journal);
    }

    // Builds the service at first use, so a test can prepare the stored maps and the streams
    // beforehand. After a reset the next call builds a new one over the same server and files.
    AudioVolumeService& service() {
        if (!service_) {
            // The number 1 and the application id identify the program itself, whose own streams
            // discovery leaves out.
            AudioPlatform platform{
                server, applications, nowPlaying, 1, QStringLiteral("org.pellmont.Pellmont"),
                journal};
            service_ = std::make_unique<AudioVolumeService>(defaults, platform);
        }
        return *service_;
    }
    // Two terminal programs playing: Alpha (pid 100, two streams) and Beta (pid 200).
    void twoPlayers() {
        // Position and stream number differ: Beta is stream 2 at position 1, and tests that let
        // Beta exit remove position 1.
        server->playback = {FakeSoundServer::playing(1, 100, "Alpha"),
                            FakeSoundServer::playing(2, 200, "Beta"),
                            FakeSoundServer::playing(3, 100, "Alpha")};
    }
    // Takes the server's stream number, not a position in the list, and the stream must still
    // exist.
    QVector<std::uint32_t> volumeOf(std::uint32_t index) { return server->stream(index)->volume; }
    bool mutedOf(std::uint32_t index) { return server->stream(index)->muted; }
    bool settle(const std::function<bool()>& condition) {
        // The server in memory confirms changes later, through the event loop, so their outcome is
        // waited for and not read at once.
        return TestSupport::waitUntil(condition);
    }

    QString journal = QDir::homePath() + QStringLiteral("/data/audio-volumes.json");
    UserDefaults defaults;
    std::shared_ptr<FakeSoundServer> server = std::make_shared<FakeSoundServer>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeNowPlaying> nowPlaying = std::make_shared<FakeNowPlaying>();
    // Declared last and therefore destroyed first, while the settings it was given still exist.
    std::unique_ptr<AudioVolumeService> service_;
};

const QVector<std::uint32_t> half = {unity / 2, unity / 2};
const QVector<std::uint32_t> full = {unity, unity};

TEST_F(ServiceFixture, VolumesAreClampedAndStoredEvenWithoutARow) {
    struct Case {
        double set;
        double stored;
    };
    // Values are held to 0 to 100 without rounding: 150 is stored as 100, -5 as 0, and 72.5 stays
    // as it is.
    for (const Case& c : {Case{150, 100}, Case{-5, 0}, Case{40, 40}, Case{72.5, 72.5}}) {
        service().setVolume(QStringLiteral("some.app"), c.set);
        EXPECT_EQ(service().loadVolumeOverrides().value(QStringLiteral("some.app")), c.stored)
            << c.set;
    }
    // A volume can be stored for an application that is not playing, while a mute is switched only
    // on an existing row.
    service().toggleMute(QStringLiteral("some.app"));  // no row: nothing stored
    EXPECT_FALSE(defaults.contains(AudioVolumeService::muteOverridesKey));
}

TEST_F(ServiceFixture,
       ChoicesOfDesktopApplicationsCarryAcrossLaunchesThoseOfBareProcessesOnlyThisRun) {
    // Alpha (pid 100) was started from its desktop entry; Beta (pid 200) stands for itself.
    applications->apps[100] = {
        100, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha"), {}, false};
    twoPlayers();
    struct Case {
        QString id;
        bool carried;
    };
    // A desktop id names the same application in each run. A process number may belong to another
    // program next time, so a choice kept under it must not be carried over.
    const Case cases[] = {{QStringLiteral("org.example.Alpha"), true},
                          {QStringLiteral("pid.200"), false}};
    // Looks the row up afresh at each use, because a change may have altered the rows since.
    auto row = [&](const QString& id) -> const AudioAppSession* {
        for (const AudioAppSession& r : service().sessions())
            if (r.id == id) return &r;
        return nullptr;
    };

    service().startMonitoring();
    for (const Case& c : cases) {
        ASSERT_TRUE(row(c.id)) << c.id.toStdString();
        EXPECT_EQ(row(c.id)->volume, 100.0) << c.id.toStdString();
        EXPECT_FALSE(row(c.id)->isMuted) << c.id.toStdString();
        service().setVolume(c.id, 40);
        service().toggleMute(c.id);
    }
    // This run: both rows and all their streams have the choice.
    for (const Case& c : cases) {
        EXPECT_EQ(row(c.id)->volume, 40.0) << c.id.toStdString();
        EXPECT_TRUE(row(c.id)->isMuted) << c.id.toStdString();
        // The gain is the volume as a fraction: 40 of 100 is 0.4.
        EXPECT_EQ(service().volumeGain(c.id), 0.4f) << c.id.toStdString();
        EXPECT_TRUE(service().isMutedOverride(c.id)) << c.id.toStdString();
    }
    // Alpha's choice has to reach both its streams, 1 and 3, and Beta's its single stream 2.
    EXPECT_TRUE(settle([&] { return mutedOf(1) && mutedOf(2) && mutedOf(3); }));
    // Stored: only what a later run can match.
    EXPECT_EQ(defaults.dictionary(AudioVolumeService::volumeOverridesKey).keys(),
              QStringList{"org.example.Alpha"});
    EXPECT_EQ(defaults.dictionary(AudioVolumeService::muteOverridesKey).keys(),
              QStringList{"org.example.Alpha"});
    service().stopMonitoring();
    // Ends the first run. The next service() call reads the stored maps as a new start would.
    service_.reset();

    service().startMonitoring();
    for (const Case& c : cases) {
        ASSERT_TRUE(row(c.id)) << c.id.toStdString();
        // Alpha is back at 40 and muted, while Beta starts again at 100 and unmuted.
        EXPECT_EQ(row(c.id)->volume, c.carried ? 40.0 : 100.0) << c.id.toStdString();
        EXPECT_EQ(row(c.id)->isMuted, c.carried) << c.id.toStdString();
    }
}

TEST_F(ServiceFixture, ProcessKeysStoredByEarlierRunsAreDroppedWhenTheMapsAreLoaded) {
    // One pair of stored maps and what must be left of it after loading. The last field is what
    // loadVolumeOverrides() returns, which can differ from the stored map: in the hand-edited case
    // the text "loud" stays stored, but one value that is no number makes the whole map read as
    // empty.
    struct Case {
        const char* what;
        QVariantMap volumes, mutes;
        QVariantMap volumesAfter, mutesAfter;  // empty: the key is gone
        QHash<QString, double> readVolumes;
    };
    const Case cases[] = {
        {"mixed",
         {{"pid.100", 40.0}, {"pid.4242", 10.0}, {"org.example.Alpha", 30.0}},
         {{"pid.100", true}, {"org.example.Alpha", false}},
         {{"org.example.Alpha", 30.0}},
         {{"org.example.Alpha", false}},
         {{"org.example.Alpha", 30.0}}},
        {"only process keys", {{"pid.100", 40.0}}, {{"pid.200", true}}, {}, {}, {}},
        // The rest is kept as it stands, a hand-edited value too (which still empties the map).
        {"hand-edited rest", {{"pid.7", 5.0}, {"org.x", "loud"}}, {}, {{"org.x", "loud"}}, {}, {}},
    };
    for (const Case& c : cases) {
        // Written straight into the settings before the service exists, as an earlier run would
        // have left them.
        defaults.setDictionary(AudioVolumeService::volumeOverridesKey, c.volumes);
        // An empty map in the table means that the key is absent, not that an empty map is stored.
        if (c.mutes.isEmpty())
            defaults.remove(AudioVolumeService::muteOverridesKey);
        else
            defaults.setDictionary(AudioVolumeService::muteOverridesKey, c.mutes);
        twoPlayers();  // pid 100 plays again: a process number reused is not the same application
        service().startMonitoring();
        for (const AudioAppSession& r : service().sessions()) {
            // The stored 40 and the mute under process numbers must not reach the rows, though
            // both numbers are playing again.
            EXPECT_EQ(r.volume, 100.0) << c.what << " " << r.id.toStdString();
            EXPECT_FALSE(r.isMuted) << c.what << " " << r.id.toStdString();
        }
        EXPECT_EQ(service().loadVolumeOverrides(), c.readVolumes) << c.what;
        // Checked apart from the content, because an absent key also reads as an empty map.
        EXPECT_EQ(defaults.contains(AudioVolumeService::volumeOverridesKey),
                  !c.volumesAfter.isEmpty())
            << c.what;
        EXPECT_EQ(defaults.dictionary(AudioVolumeService::volumeOverridesKey), c.volumesAfter)
            << c.what;
        EXPECT_EQ(defaults.contains(AudioVolumeService::muteOverridesKey), !c.mutesAfter.isEmpty())
            << c.what;
        EXPECT_EQ(defaults.dictionary(AudioVolumeService::muteOverridesKey), c.mutesAfter)
            << c.what;
        service().stopMonitoring();
        // The maps are loaded by a new service, so each case needs its own.
        service_.reset();
    }
}

TEST_F(ServiceFixture, AHandEditedMapReadsAsEmpty) {
    applications->apps[100] = {
        100, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha"), {}, false};
    applications->apps[200] = {
        200, QStringLiteral("org.example.Beta"), QStringLiteral("Beta"), {}, false};
    // One bad value spoils the whole map: Alpha's 40 is valid, yet Alpha is expected at 100
    // because Beta's value is text.
    defaults.setDictionary(AudioVolumeService::volumeOverridesKey,
                           {{QStringLiteral("org.example.Alpha"), 40.0},
                            {QStringLiteral("org.example.Beta"), QStringLiteral("loud")}});
    // The number 1 is not accepted as a mute, so Alpha stays audible.
    defaults.setDictionary(AudioVolumeService::muteOverridesKey,
                           {{QStringLiteral("org.example.Alpha"), 1}});
    twoPlayers();
    service().startMonitoring();
    for (const AudioAppSession& row : service().sessions()) {
        EXPECT_EQ(row.volume, 100.0) << row.id.toStdString();
        EXPECT_FALSE(row.isMuted) << row.id.toStdString();
    }
    // The next change rewrites the map with that entry alone.
    service().setVolume(QStringLiteral("org.example.Beta"), 30);
    EXPECT_EQ(service().loadVolumeOverrides(),
              (QHash<QString, double>{{QStringLiteral("org.example.Beta"), 30.0}}));
}

TEST_F(ServiceFixture, EqualRefreshesAnnounceOnceAndRowChangesAlways) {
    twoPlayers();
    // Attached before monitoring starts, so the announcement of the first list is counted too.
    QSignalSpy spy(&service(), &AudioVolumeService::sessionsChanged);
    service().startMonitoring();
    service().refresh();
    // The start announces two new rows once; the refresh finds the same rows and stays silent.
    EXPECT_EQ(spy.count(), 1);
    service().setVolume(QStringLiteral("pid.100"), 100);  // same value, still announced
    service().toggleMute(QStringLiteral("pid.100"));
    // One for the list, one for the volume and one for the mute. The calls for an unknown id below
    // add none.
    EXPECT_EQ(spy.count(), 3);
    service().setVolume(QStringLiteral("nobody"), 10);
    service().toggleMute(QStringLiteral("nobody"));
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ServiceFixture, VolumeAppliesToEveryStreamOfThatApplicationOnly) {
    twoPlayers();
    service().startMonitoring();
    service().setVolume(QStringLiteral("pid.100"), 50);
    // Alpha owns streams 1 and 3, and both must follow. Stream 2 is Beta's and keeps its volume.
    ASSERT_TRUE(settle([&] { return volumeOf(1) == half && volumeOf(3) == half; }));
    EXPECT_EQ(volumeOf(2), full);

    // A new stream of an application already applied gets its volume.
    server->playback.push_back(FakeSoundServer::playing(4, 100, "Alpha"));
    // The refresh alone has to give stream 4 the chosen volume; setVolume() is not called again.
    service().refresh();
    EXPECT_TRUE(settle([&] { return volumeOf(4) == half; }));
}

TEST_F(ServiceFixture, MuteUsesTheServersFlagAndKeepsTheVolume) {
    twoPlayers();
    service().startMonitoring();
    service().toggleMute(QStringLiteral("pid.200"));
    ASSERT_TRUE(settle([&] { return mutedOf(2); }));
    EXPECT_FALSE(mutedOf(1));

    // While muted the slider only remembers; unmuting applies what it remembered.
    service().setVolume(QStringLiteral("pid.200"), 50);
    // A refresh must not send the remembered volume either while the row is muted.
    service().refresh();
    // Gives a change sent by mistake time to arrive, since a check made at once could pass too
    // early.
    TestSupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(volumeOf(2), full);
    EXPECT_TRUE(mutedOf(2));
    service().toggleMute(QStringLiteral("pid.200"));
    // Unmuting has two effects on the server: the flag is cleared and the remembered 50 arrives.
    EXPECT_TRUE(settle([&] { return !mutedOf(2) && volumeOf(2) == half; }));
}

TEST_F(ServiceFixture, StoppingPutsEveryStreamBackAsItWas) {
    twoPlayers();
    // Beta starts at a quarter and already muted. This is the state that must come back in the
    // end, not full volume with sound.
    server->stream(2)->volume = {unity / 4, unity / 4};
    server->stream(2)->muted = true;  // muted by the user elsewhere before we came
    // Chosen before monitoring starts, so the start itself has to apply both volumes.
    service().setVolume(QStringLiteral("pid.100"), 50);
    service().setVolume(QStringLiteral("pid.200"), 80);
    service().startMonitoring();
    // Waits until the server has confirmed all three streams, so that each has an original to go
    // back to.
    ASSERT_TRUE(settle(
        [&] { return volumeOf(1) == half && service().mixer().appliedStreams().size() == 3; }));
    service().toggleMute(QStringLiteral("pid.200"));
    service().toggleMute(QStringLiteral("pid.200"));  // unmuted by us: keeps its own mute
    ASSERT_TRUE(settle([&] { return service().mixer().appliedStreams().size() == 3; }));
    EXPECT_TRUE(mutedOf(2));

    service().stopMonitoring();
    // Stopping returns before the server has answered. Until then the journal has to stay, or a
    // run killed in between could not be undone.
    EXPECT_TRUE(QFile::exists(journal));  // until the server has answered the put-back
    ASSERT_TRUE(settle([&] { return volumeOf(1) == full && volumeOf(3) == full; }));
    // Back to its own quarter, not to the 80 that was applied and not to full.
    EXPECT_EQ(volumeOf(2), (QVector<std::uint32_t>{unity / 4, unity / 4}));
    EXPECT_TRUE(mutedOf(2));
    EXPECT_TRUE(settle([&] { return !QFile::exists(journal); }));

    // Monitoring again applies afresh.
    service().startMonitoring();
    // Putting back touches the server alone. The choice of 50 is still known to this service and
    // is applied again.
    EXPECT_TRUE(settle([&] { return volumeOf(1) == half; }));
}

TEST_F(ServiceFixture, ARefusedChangeIsNotTakenAsAppliedAndIsTriedAgain) {
    twoPlayers();
    // The server turns down changes to stream 2, so the very first attempt to apply Beta's volume
    // fails.
    server->refusing = {2};
    service().setVolume(QStringLiteral("pid.200"), 50);
    service().startMonitoring();
    // Stream 1 counts as applied at full volume: a row without a choice of its own is taken over
    // as well.
    ASSERT_TRUE(settle(
        [&] { return volumeOf(1) == full && service().mixer().appliedStreams().contains(1); }));
    // Leaves time for the refusal to come back before the test looks for stream 2.
    TestSupport::spin(std::chrono::milliseconds(50));
    EXPECT_FALSE(service().mixer().appliedStreams().contains(2));

    server->refusing.clear();
    const int before = server->operations;
    service().refresh();
    // The retry must go out during the refresh itself, so the count is compared without waiting.
    EXPECT_GT(server->operations, before);
    EXPECT_TRUE(settle(
        [&] { return volumeOf(2) == half && service().mixer().appliedStreams().contains(2); }));

    // All confirmed: an equal refresh changes nothing on the server.
    const int settled = server->operations;
    service().refresh();
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(server->operations, settled);
}

TEST_F(ServiceFixture, AnApplicationThatEndedWhileAppliedGetsItsRememberedVolumeBack) {
    twoPlayers();
    service().setVolume(QStringLiteral("pid.200"), 50);
    service().startMonitoring();
    ASSERT_TRUE(settle([&] { return volumeOf(2) == half; }));
    server->playback.removeAt(1);  // Beta exits
    service().refresh();
    // Exactly one write: Alpha is still playing and needs no entry rewritten.
    ASSERT_EQ(server->restoreWrites.size(), 1);
    EXPECT_EQ(server->restoreWrites[0].key, "sink-input-by-application-name:Beta");
    // The volume Beta had before the change, not the applied half. The server would start Beta's
    // next stream from this entry.
    EXPECT_EQ(server->restoreWrites[0].volume, full);
}

TEST_F(ServiceFixture, ARunThatDidNotStopIsUndoneByTheNextStart) {
    twoPlayers();
    service().setVolume(QStringLiteral("pid.100"), 50);
    service().setVolume(QStringLiteral("pid.200"), 50);
    service().startMonitoring();
    ASSERT_TRUE(settle([&] { return service().mixer().appliedStreams().size() == 3; }));
    // The run ends without putting anything back, as a killed process would.
    service().mixer().forgetStreams();
    service_.reset();
    ASSERT_TRUE(QFile::exists(journal));
    server->stream(3)->volume = {unity / 3, unity / 3};  // changed by the user since: theirs now

    // With no stored choice the next run applies nothing of its own, so the changes seen below
    // come from the journal.
    defaults.remove(AudioVolumeService::volumeOverridesKey);
    server->playback.removeAt(1);  // the stale run's Beta has gone, its entry is put back
    // Starting brings the journal of the dead run into play, and the stop right after must not
    // hinder the put-back.
    service().startMonitoring();
    service().stopMonitoring();
    // Stream 1 still has the half that the dead run gave it and goes back to full. Stream 3 now
    // has a third, which that run never set, so it is left alone.
    ASSERT_TRUE(settle([&] { return volumeOf(1) == full; }));
    EXPECT_EQ(volumeOf(3), (QVector<std::uint32_t>{unity / 3, unity / 3}));
    // Beta has no stream left to correct, so its remembered entry is corrected instead.
    ASSERT_EQ(server->restoreWrites.size(), 1);
    EXPECT_EQ(server->restoreWrites[0].key, "sink-input-by-application-name:Beta");
    EXPECT_TRUE(settle([&] { return !QFile::exists(journal); }));
}

TEST_F(ServiceFixture, ANewStreamGivenAKilledRunsVolumeGoesBackUnlessSetSince) {
    const QVector<std::uint32_t> third = {unity / 3, unity / 3};
    // Describes the new stream at the next start and what must become of it. It counts as still
    // ours only if it has both the volume and the mute state the killed run left: half and audible
    // goes back to full, while a third, or half but muted, was set by somebody since and stays.
    // One channel at half matches the recorded two and goes back to one full channel.
    struct Case {
        const char* what;
        QVector<std::uint32_t> volume;  // what the new stream has when the next run starts
        bool muted;
        QVector<std::uint32_t> after;  // and after the start
        bool entryRewritten;
    };
    const Case cases[] = {
        {"still ours", half, false, full, true},
        {"one channel, still ours", {unity / 2}, false, {unity}, true},
        {"volume set since", third, false, third, false},
        {"muted since", half, true, half, false},
    };
    for (const Case& c : cases) {
        server->playback = {FakeSoundServer::playing(1, 100, "Alpha")};
        server->restoreWrites.clear();
        service().startMonitoring();
        service().setVolume(QStringLiteral("pid.100"), 50);
        ASSERT_TRUE(settle(
            [&] { return volumeOf(1) == half && service().mixer().appliedStreams().contains(1); }));
        // Killed: nothing is put back, the journal stays.
        service().mixer().forgetStreams();
        service_.reset();
        ASSERT_TRUE(QFile::exists(journal));

        // The application's next stream, under the same remembered entry.
        SoundPlaybackStream next = FakeSoundServer::playing(7, 100, "Alpha");
        // This stream has number 7 where the killed run knew number 1. The application name it
        // shares with the old one is what links it to the remembered entry.
        next.volume = c.volume;
        next.muted = c.muted;
        server->playback = {next};
        service().restoreStaleVolumes();  // the next start; the popover stays closed
        EXPECT_TRUE(settle([&] { return volumeOf(7) == c.after; })) << c.what;
        // In the cases that are left alone the wait above is over at once, because the volume is
        // already the expected one. The extra time and the second check would catch a change that
        // comes late.
        TestSupport::spin(std::chrono::milliseconds(20));
        EXPECT_EQ(volumeOf(7), c.after) << c.what;
        EXPECT_EQ(mutedOf(7), c.muted) << c.what;
        // The restore must do its work without switching monitoring on.
        EXPECT_FALSE(service().isMonitoring()) << c.what;
        if (c.entryRewritten) {
            ASSERT_EQ(server->restoreWrites.size(), 1) << c.what;
            EXPECT_EQ(server->restoreWrites[0].key, "sink-input-by-application-name:Alpha")
                << c.what;
            // Two channels even where the new stream has one: the entry gets the original as it
            // was recorded from the first stream.
            EXPECT_EQ(server->restoreWrites[0].volume, full) << c.what;
            EXPECT_FALSE(server->restoreWrites[0].muted) << c.what;
        } else {
            EXPECT_TRUE(server->restoreWrites.isEmpty()) << c.what;
        }
        // The journal also goes where the stream was left alone, so a later start does not judge
        // it again.
        EXPECT_TRUE(settle([&] { return !QFile::exists(journal); })) << c.what;
        // Alpha's choice under a process number ends with this service, so the next case begins at
        // full volume.
        service_.reset();
    }
}

TEST_F(ServiceFixture, AtStartAServerNotThereYetIsWaitedFor) {
    twoPlayers();
    service().startMonitoring();
    service().setVolume(QStringLiteral("pid.100"), 50);
    // All three must be confirmed before the simulated kill, or the journal might not yet cover
    // each stream.
    ASSERT_TRUE(settle([&] {
        return volumeOf(1) == half && volumeOf(3) == half &&
               service().mixer().appliedStreams().size() == 3;
    }));
    service().mixer().forgetStreams();  // killed
    service_.reset();

    server->setState(SoundServer::State::idle);
    server->connectable = false;
    service().restoreStaleVolumes();
    // The first attempt to connect fails at once, and the journal's volumes stay in place for now.
    EXPECT_EQ(server->state(), SoundServer::State::failed);
    EXPECT_EQ(volumeOf(1), half);
    server->connectable = true;  // the session's server comes up
    // Nothing is called on the service after the server comes up, so it has to try again by
    // itself.
    EXPECT_TRUE(settle([&] { return volumeOf(1) == full && volumeOf(3) == full; }));
    EXPECT_FALSE(service().isMonitoring());
    // Once the put-back is done the server is no longer watched, because nobody has asked for
    // monitoring.
    EXPECT_FALSE(server->watching);
    EXPECT_TRUE(settle([&] { return !QFile::exists(journal); }));
}

TEST_F(ServiceFixture, WithoutAServerTheRowsStayEmptyAndNothingIsTouched) {
    server->connectable = false;
    twoPlayers();
    service().startMonitoring();
    service().setVolume(QStringLiteral("pid.100"), 50);
    service().refresh();
    EXPECT_FALSE(service().isMixerAvailable());
    EXPECT_TRUE(service().sessions().isEmpty());
    // Neither the start nor the chosen volume nor the refresh may send anything while there is no
    // connection.
    EXPECT_EQ(server->operations, 0);

    // It comes back by itself.
    server->connectable = true;
    EXPECT_TRUE(
        settle([&] { return service().isMixerAvailable() && service().sessions().size() == 2; }));
    server->setState(SoundServer::State::failed);
    // Checked without waiting: losing the server has to empty the rows at once.
    EXPECT_TRUE(service().sessions().isEmpty());

    // A platform with no server, applications or track source at all; each call has to cope with
    // the null pointers.
    AudioVolumeService none(defaults, AudioPlatform{});
    none.startMonitoring();
    none.toggleMute(QStringLiteral("pid.100"));
    none.stopMonitoring();
    EXPECT_FALSE(none.isMixerAvailable());
    EXPECT_TRUE(none.sessions().isEmpty());
}

// ---- discovery ------------------------------------------------------------------------------

TEST_F(ServiceFixture, DiscoveryGroupsClientsUnderTheirApplication) {
    // A browser (pid 10) whose audio comes from two child processes, one of them two levels down.
    applications->apps[10] = {10, QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"),
                              QStringLiteral("google-chrome"), false};
    // Process 12 reaches the browser in two steps, through 11, and process 13 in one, so both
    // belong to the same row.
    applications->parents = {{11, 10}, {12, 11}, {13, 10}};
    // A chain longer than the walk goes: the client stands for itself.
    applications->apps[20] = {
        20, QStringLiteral("org.example.Far"), QStringLiteral("Far"), {}, false};
    // Builds the chain 30, 31 and so on up to 38, which then leads to 20. That is nine steps from
    // the client to its application.
    for (qint64 p = 30; p < 38; ++p) applications->parents[p] = p + 1;
    applications->parents[38] = 20;
    applications->apps[1] = {
        1, QStringLiteral("org.pellmont.Pellmont"), QStringLiteral("Pellmont"), {}, false};
    applications->apps[50] = {
        50, QStringLiteral("org.pellmont.Pellmont"), QStringLiteral("Pellmont"), {}, false};

    // Ten streams that must end as four rows. The two Chrome ones share a row. Left out are the
    // program's own two, the one without a process number, the call and the paused one.
    server->playback = {
        FakeSoundServer::playing(1, 12, "Chrome"),    FakeSoundServer::playing(2, 30, "deep"),
        FakeSoundServer::playing(3, 13, "Chrome"),    FakeSoundServer::playing(4, 1, "self"),
        FakeSoundServer::playing(5, 50, "self copy"), FakeSoundServer::playing(6, 0, "loopback"),
        FakeSoundServer::playing(7, 60, "Call"),      FakeSoundServer::playing(8, 70, "Paused"),
        FakeSoundServer::playing(9, 80, "Recorder"),  FakeSoundServer::playing(10, 90, {})};
    server->stream(8)->corked = true;
    // The last value tells the two apart: process 60 records from a real input and counts as a
    // call, while process 80 records what is being played and stays in the list.
    server->capture = {{1, 60, false},
                       {2, 80, true}};  // a call records; the recorder taps a monitor
    // With neither a client name nor a program name left, the row has to make up its name from the
    // process number: App 90.
    server->stream(10)->binary = QString();
    server->setWatching(true);

    const QVector<AudioPlayingApp> apps = AudioMixerEngine::discoverPlayingApps(
        {server.get(), applications.get(), nullptr, 1, QStringLiteral("org.pellmont.Pellmont")});
    QStringList seen;
    for (const AudioPlayingApp& a : apps)
        seen << a.id + QLatin1Char('=') + a.name + QLatin1Char('/') + a.subtitle;
    // Ordered by name, not by id: App 90, deep, Google Chrome, Recorder.
    EXPECT_EQ(seen, (QStringList{"pid.90=App 90/Playing audio", "pid.30=deep/Playing audio",
                                 "google-chrome=Google Chrome/Browser tab",
                                 "pid.80=Recorder/Playing audio"}));
    ASSERT_EQ(apps.size(), 4);
    // The row carries the process of the browser itself, while objectIDs lists the client
    // processes behind it, not their stream numbers.
    EXPECT_EQ(apps[2].pid, 10);
    EXPECT_EQ(apps[2].objectIDs, (QVector<qint64>{12, 13}));
    EXPECT_EQ(apps[2].iconName, "google-chrome");
}

TEST(AudioSubtitle, FirstMatchingRuleWins) {
    // A row's name, id and optional track, with the subtitle they must give. The order of the
    // rules shows in the first and fourth cases, where a track is present but browser and call
    // win. "FaceTime" is matched with its capitals, so the lower-case name falls through to the
    // default.
    struct Case {
        const char* name;
        const char* id;
        const char* track;
        const char* subtitle;
    };
    const Case cases[] = {
        {"Google Chrome Beta", "google-chrome-beta", "A — B", "Browser tab"},
        {"Chrome", "com.google.Chrome", nullptr, "Browser tab"},
        {"Firefox", "org.mozilla.firefox", nullptr, "Browser tab"},
        {"My FaceTime call", "pid.7", "A — B", "Call active"},
        {"facetime", "pid.7", nullptr, "Playing audio"},
        {"Rhythmbox", "org.gnome.Rhythmbox3", "Artist — Title", "Artist — Title"},
        {"Rhythmbox", "org.gnome.Rhythmbox3", nullptr, "Playing audio"},
    };
    for (const Case& c : cases) {
        // The track is handed over as a function, and a null entry in the table becomes no track
        // at all.
        const auto track = [&]() -> std::optional<QString> {
            if (!c.track) return std::nullopt;
            return QString::fromUtf8(c.track);
        };
        EXPECT_EQ(
            AudioMixerEngine::subtitle(QString::fromUtf8(c.name), QString::fromUtf8(c.id), track),
            QString::fromUtf8(c.subtitle))
            << c.name;
    }
}

TEST_F(ServiceFixture, DiscoverySortsByNameWithoutRegardToCase) {
    // Neither the stream order nor the process numbers 3, 2 and 4 follow the names, so only real
    // sorting gives the expected list. Comparing by character code would put "Beta" before
    // "alpha".
    server->playback = {FakeSoundServer::playing(1, 3, "gamma"),
                        FakeSoundServer::playing(2, 2, "Beta"),
                        FakeSoundServer::playing(3, 1 + 3, "alpha")};
    server->setWatching(true);
    QStringList names;
    for (const AudioPlayingApp& a :
         AudioMixerEngine::discoverPlayingApps({server.get(), applications.get(), nullptr, 0,
                                                QStringLiteral("org.pellmont.Pellmont")}))
        names << a.name;
    EXPECT_EQ(names, (QStringList{"alpha", "Beta", "gamma"}));
}

}  // namespace
