// Applications from systemd scopes and desktop entries, over a fixture tree.
#include "audio/AudioMixerEngine.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/MprisNowPlaying.h"
#include "power/PrivateBuses.h"
#include "support/TestSupport.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

namespace {

// The locale is a parameter so that the expected names do not depend on the environment the tests
// run in.
LinuxRunningApplications fixtureApps(const QString& locale) {
    return LinuxRunningApplications(TestSupport::fixture(QStringLiteral("audio")),
                                    {QStringLiteral("/usr/share/applications"),
                                     QStringLiteral("/var/lib/snapd/desktop/applications")},
                                    locale);
}

// The id is what remains of a scope name without "app-", a launcher word such as "gnome" or
// "flatpak", and the trailing number: "app-flatpak-org.gnome.Lollypop-31337.scope" gives
// "org.gnome.Lollypop". systemd writes a dash within a part as \x2d, so "google\x2dchrome" is one
// part and unescapes to "google-chrome". For snaps the two names are joined by an underscore.
TEST(LinuxRunningApplications, DesktopIdsOfUnits) {
    const std::pair<const char*, const char*> cases[] = {
        {"app-gnome-firefox-100.scope", "firefox"},
        {"app-org.kde.elisa-700.scope", "org.kde.elisa"},
        {"app-flatpak-org.gnome.Lollypop-31337.scope", "org.gnome.Lollypop"},
        {"app-gnome-google\\x2dchrome-500.scope", "google-chrome"},
        {"snap.spotify.spotify-0a1b2c3d.scope", "spotify_spotify"},
        {"app-gnome-firefox-100.service", ""},
        {"app-firefox.scope", ""},
        {"session-2.scope", ""},
        {"init.scope", ""},
        {"snap..x-1.scope", ""},
    };
    for (const auto& [unit, id] : cases)
        EXPECT_EQ(LinuxRunningApplications::desktopIdOfUnit(QString::fromUtf8(unit)),
                  QString::fromUtf8(id))
            << unit;
}

TEST(LinuxRunningApplications, MainProcessesOfScopesAreApplications) {
    struct Case {
        qint64 pid;
        const char* locale;
        const char* id;  // nullptr: not an application
        const char* name;
        const char* icon;
        bool accessory;
    };
    // A child is not an application even inside its parent's scope: 100 is Firefox, 101 is
    // nothing. The locale rows check that an encoding suffix, as in de_DE.UTF-8, does not hide the
    // German name, and that the @latin modifier selects the Serbian name in Latin script.
    const Case cases[] = {
        {100, "de_DE.UTF-8", "firefox", "Firefox-Webbrowser", "firefox", false},
        {100, "sr_RS@latin", "firefox", "Firefox veb pregledač", "firefox", false},
        {100, "C", "firefox", "Firefox Web Browser", "firefox", false},
        {101, "C", nullptr, nullptr, nullptr, false},  // a child inside the scope
        {200, "C", "org.gnome.Lollypop", "Lollypop Music", "/app/share/icons/lollypop.svg", true},
        {400, "C", "spotify_spotify", "Spotify", "/snap/spotify/1/icon.png", false},
        {500, "C", "google-chrome", "Google Chrome", "google-chrome", false},
        {501, "C", nullptr, nullptr, nullptr, false},  // in a sub-group of the parent's scope
        {600, "C", nullptr, nullptr, nullptr, false},
        {700, "de_DE", "org.kde.elisa", "Elisa (DE)", "elisa", false},
        {800, "C", "org.example.NoEntry", "", "", false},
        {9999, "C", nullptr, nullptr, nullptr, false},  // gone
    };
    for (const Case& c : cases) {
        // Built anew for each row, because the locale is given at construction.
        LinuxRunningApplications apps = fixtureApps(QString::fromUtf8(c.locale));
        const std::optional<RunningApplication> app = apps.application(c.pid);
        // Stops the test on a mismatch, so past the continue both the application and the expected
        // id are known to exist.
        ASSERT_EQ(app.has_value(), c.id != nullptr) << c.pid;
        if (!app) continue;
        EXPECT_EQ(app->pid, c.pid);
        EXPECT_EQ(app->id, QString::fromUtf8(c.id)) << c.pid;
        EXPECT_EQ(app->name, QString::fromUtf8(c.name)) << c.pid << " " << c.locale;
        EXPECT_EQ(app->iconName, QString::fromUtf8(c.icon)) << c.pid;
        EXPECT_EQ(app->accessory, c.accessory) << c.pid;
    }
}

// Where application() answers for one pid alone, owningApp() climbs through the parents until it
// meets an application. 501 is none itself but leads to google-chrome, while 100 already is one
// and answers for itself. 600 meets none on the way, and 9999 is gone.
TEST(LinuxRunningApplications, OwnerWalkGoesUpToTheApplication) {
    LinuxRunningApplications apps = fixtureApps(QStringLiteral("C"));
    EXPECT_EQ(apps.parentPid(700), 50);  // after the last ')', whatever the name holds
    const std::pair<qint64, const char*> cases[] = {{102, "firefox"}, {101, "firefox"},
                                                    {100, "firefox"}, {501, "google-chrome"},
                                                    {600, nullptr},   {9999, nullptr}};
    for (const auto& [pid, id] : cases) {
        const std::optional<RunningApplication> owner = AudioMixerEngine::owningApp(pid, apps);
        ASSERT_EQ(owner.has_value(), id != nullptr) << pid;
        if (owner) {
            EXPECT_EQ(owner->id, QString::fromUtf8(id)) << pid;
        }
    }
}

TEST(MprisNowPlaying, TrackTextIsArtistDashTitle) {
    using Map = QVariantMap;
    // Several artists are joined by commas and the title loses its outer blanks. Without an artist
    // the dash stays in front of the title; with no metadata there is no text at all.
    const std::pair<Map, std::optional<QString>> cases[] = {
        {Map{{"xesam:artist", QStringList{"Nina Simone"}}, {"xesam:title", " Feeling Good "}},
         QString::fromUtf8("Nina Simone — Feeling Good")},
        {Map{{"xesam:artist", QStringList{"A", "B"}}, {"xesam:title", "Duet"}},
         QString::fromUtf8("A, B — Duet")},
        {Map{{"xesam:title", "Untitled"}}, QString::fromUtf8("— Untitled")},
        {Map{}, std::nullopt},
    };
    for (const auto& [metadata, text] : cases)
        EXPECT_EQ(MprisNowPlaying::trackText(metadata), text);
}

TEST(MprisNowPlaying, AsksThePlayingPlayerOfTheApplication) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.isValid());
    ASSERT_TRUE(buses.startMock(TestSupport::fixture(QStringLiteral("dbusmock/mpris.py")),
                                QStringLiteral("org.mpris.MediaPlayer2.mockplayer"), false));
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.mockplayer");
    // The mock player runs in a process of its own, so its pid has to be asked of the bus, which
    // knows the owner of each name.
    const QDBusMessage owner = PrivateBuses::ask(
        buses.session(), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetConnectionUnixProcessID"), {player});
    // An error reply may carry no pid, and first() must not be called on an empty list.
    ASSERT_FALSE(owner.arguments().isEmpty());
    const qint64 playerPid = owner.arguments().first().toLongLong();

    MprisNowPlaying mpris(buses.session(), 5000);
    const QString track = QString::fromUtf8("Nina Simone — Feeling Good");
    EXPECT_EQ(mpris.nowPlaying(QStringLiteral("org.example.Player"), 0), track);  // by desktop id
    // Here the id does not name the player, so the pid has to make the match.
    EXPECT_EQ(mpris.nowPlaying(QStringLiteral("pid.1"), playerPid), track);       // by process
    // Neither id nor pid fits, so a player that is playing is not credited to an unrelated
    // application.
    EXPECT_EQ(mpris.nowPlaying(QStringLiteral("org.example.Other"), 1), std::nullopt);

    // Properties.Set takes its value as a D-Bus variant, hence the QDBusVariant; a bare string
    // would give the call another signature.
    PrivateBuses::ask(
        buses.session(), player, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus"),
         QVariant::fromValue(QDBusVariant(QStringLiteral("Paused")))});
    // The same object and id gave the track before, so an earlier answer must not outlive the
    // change to Paused.
    EXPECT_EQ(mpris.nowPlaying(QStringLiteral("org.example.Player"), 0), std::nullopt);
}

}  // namespace
