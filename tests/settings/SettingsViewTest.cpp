/*
 * Drives the settings page as a user would, by clicking its real switches and buttons, and checks
 * the outcome both in the widgets and in the objects behind them. The page tests build a Page,
 * which owns the settings, server and updater plus a fake login item, and creates the view from
 * them on demand. Changes are tested in both directions: a click has to reach the settings, and a
 * value set on the settings or the updater has to show in the view. Other tests build one switch
 * or the agent card alone, and the last one tabs through the whole window under the dark look.
 */
#include "settings/ui/SettingsView.h"

#include "core/AppSettings.h"
#include "platform/LoginItemService.h"
#include "core/UserDefaults.h"
#include "server/StatsServer.h"
#include "settings/UpdateService.h"
#include "support/AnimationClock.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"
#include "ui/ActivitySpinner.h"
#include "ui/DarkLook.h"
#include "ui/Motion.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMimeData>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

// GoogleTest finds this function by the namespace of the printed type, so it has to stand in
// QString's global namespace and not in the anonymous one below. Without it, a failed comparison
// would not show the string as readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using TestSupport::waitUntil;

// A login item that records the calls it gets and refuses them when told.
struct FakeLoginItem : LoginItemService {
    // Tests set this directly to choose the starting state, which adds nothing to calls.
    bool enabled = false;
    // A refused call is still logged, but it leaves enabled as it was and returns false. The size
    // of calls therefore counts attempts, not successes.
    bool refuse = false;
    QStringList calls;
    bool isEnabled() const override { return enabled; }
    bool registerItem() override {
        calls << QStringLiteral("register");
        if (!refuse) enabled = true;
        return !refuse;
    }
    bool unregisterItem() override {
        calls << QStringLiteral("unregister");
        if (!refuse) enabled = false;
        return !refuse;
    }
};

// An updater that reads its (empty) update settings from the page's settings file.
UpdateEnvironment readingSettingsFrom(const UserDefaults& defaults) {
    // The other members keep their defaults. With no update server in the file, a check ends in
    // NotSetUp.
    UpdateEnvironment env;
    env.settingsFile = defaults.fileName();
    return env;
}

// Members are built in the order they are declared, so defaults is ready when settings and updates
// are made from it. The view comes last and is therefore destroyed first, while the objects it was
// given pointers to still exist.
struct Page {
    Page()
        : defaults(QDir::homePath() + QStringLiteral("/settings.conf")),
          settings(defaults),
          server(0),
          updates(readingSettingsFrom(defaults)) {}
    // Builds the view on the first call and returns the same one afterwards. The delay lets a test
    // prepare the login item or the updater, or list the files, before the page exists.
    SettingsView& view() {
        if (!page) page = std::make_unique<SettingsView>(&settings, &server, &updates, &login);
        return *page;
    }
    UserDefaults defaults;
    AppSettings settings;
    StatsServer server;
    UpdateService updates;
    FakeLoginItem login;
    std::unique_ptr<SettingsView> page;
};

// Appends the modification time in milliseconds to each path, so rewriting an existing file
// changes the list just as adding or removing one does.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next() +
                   QString::number(QFileInfo(it.filePath()).lastModified().toMSecsSinceEpoch());
    // The iterator promises no order, and two listings can be compared with == only once they are
    // sorted.
    out.sort();
    return out;
}

TEST(SettingsView, ShowsTheHeaderAndFiveCardsAndOpeningTouchesNothing) {
    Page p;
    // Set before the view exists, so the switch has to read its first value from the login item.
    // The empty call list below then shows that displaying "on" did not register anything.
    p.login.enabled = true;
    // Taken after Page is built and before view() is called, so a difference can only come from
    // opening the page.
    const QStringList before = filesUnder(QDir::homePath());
    SettingsView& view = p.view();
    EXPECT_EQ(filesUnder(QDir::homePath()), before);
    EXPECT_TRUE(p.login.calls.isEmpty());
    EXPECT_TRUE(view.loginSwitch()->toggle()->isChecked());

    // The whole list is compared, so an extra, missing or moved card fails. The label search below
    // is looser: it ignores order and further labels.
    EXPECT_EQ(view.cardTitles(), (QStringList{"Menu Bar", "Network Monitoring", "Agent Access",
                                              "Software Update", "About"}));
    QStringList labels;
    for (const QLabel* l : view.findChildren<QLabel*>()) labels << l->text();
    for (const QString& text :
         {QStringLiteral("Settings"), QStringLiteral("Build ") + AppSettings::currentBuildNumber(),
          QStringLiteral("Show Stats in Menu Bar"), QStringLiteral("Record Network Activity"),
          QStringLiteral("Launch at Login"), QStringLiteral("Enable MCP Server"),
          QStringLiteral("Version"), QStringLiteral("Build Number")})
        EXPECT_TRUE(labels.contains(text)) << text.toStdString();
}

TEST(SettingsView, FeatureSwitchesWriteTheSettingsAndFollowThem) {
    Page p;
    SettingsView& view = p.view();
    // click() flips the current value, so the checks that follow depend on the menu bar setting
    // being off at the start.
    view.menuBarSwitch()->toggle()->click();
    EXPECT_TRUE(p.settings.menuBarEnabled());
    // Reads the stored key as well, since the getter above could be answered from memory alone.
    EXPECT_EQ(p.defaults.boolObject(AppSettings::menuBarKey), true);
    // Changed without touching the switch, which has to follow. Only then does the next click flip
    // it from off to on; a stale switch would turn the setting off again.
    p.settings.setNetworkRecordingEnabled(false);
    EXPECT_FALSE(view.recordingSwitch()->toggle()->isChecked());
    view.recordingSwitch()->toggle()->click();
    EXPECT_TRUE(p.settings.networkRecordingEnabled());
}

TEST(SettingsView, LaunchAtLoginRegistersOnChangeAndFlipsBackWhenRefused) {
    Page p;
    SettingsView& view = p.view();
    // The fake starts disabled, so the first click has to register and the second to unregister.
    view.loginSwitch()->toggle()->click();
    EXPECT_EQ(p.login.calls, QStringList{"register"});
    EXPECT_TRUE(view.loginSwitch()->toggle()->isChecked());
    view.loginSwitch()->toggle()->click();
    EXPECT_EQ(p.login.calls, (QStringList{"register", "unregister"}));

    // The third attempt is made and logged, but enabled stays false, so the switch has to return
    // to off by itself.
    p.login.refuse = true;
    view.loginSwitch()->toggle()->click();
    EXPECT_FALSE(view.loginSwitch()->toggle()->isChecked());
    EXPECT_EQ(p.login.calls.size(), 3);
}

TEST(SettingsView, UpdateCardFollowsTheState) {
    using S = UpdateService;
    const QString version = AppSettings::currentAppVersion();
    AvailableUpdate notes{QStringLiteral("2.0"), 9,
                          QUrl(QStringLiteral("https://example.org/a.zip")),
                          QStringLiteral("<b>Faster</b>"), std::nullopt};
    // The same update without notes, so the last two cases differ only in whether the notes text
    // is listed.
    AvailableUpdate bare = notes;
    bare.releaseNotes.clear();
    Page p;
    const struct {
        const char* name;
        S::State state;
        QStringList texts;
        QString button;  // "" for none
        bool progress;
    } cases[] = {
        {"idle", S::Idle{}, {QStringLiteral("Version ") + version}, "Check for Updates", false},
        {"up to date", S::UpToDate{}, {"You're up to date."}, "Check for Updates", false},
        {"checking", S::Checking{}, {"Checking for updates\u2026"}, "", true},
        {"downloading", S::Downloading{}, {"Downloading update\u2026"}, "", true},
        {"installing", S::Installing{}, {"Installing\u2026 the app will relaunch."}, "", true},
        {"failed",
         S::Failed{"Couldn't reach the update server."},
         {"Couldn't reach the update server."},
         "Try Again",
         false},
        {"not set up",
         S::NotSetUp{},
         {QStringLiteral("Updates aren't set up: no update server is named. To follow an update "
                         "feed, set updateHost and updatePublicKey in ") +
          p.defaults.fileName() + QStringLiteral(", then restart Pellmont.")},
         "",
         false},
        {"available with notes",
         S::Available{notes},
         {"Version 2.0 is available", QStringLiteral("You have ") + version, "<b>Faster</b>"},
         "Update Now",
         false},
        {"available without notes",
         S::Available{bare},
         {"Version 2.0 is available", QStringLiteral("You have ") + version},
         "Update Now",
         false},
    };
    // One card serves the whole table, so every case after the first also tests the change from
    // the state before it. After "installing", for example, "failed" has to remove the progress
    // indicator and bring a button back.
    SoftwareUpdateContent* card = p.view().softwareUpdate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.updates.setState(c.state);
        EXPECT_EQ(card->texts(), c.texts);
        // The button pointer is null when the card has none. A null QString equals an empty one,
        // so that case matches the "" in the table.
        EXPECT_EQ(card->button() ? card->button()->text() : QString(), c.button);
        EXPECT_EQ(card->showsProgress(), c.progress);
    }
}

// The busy rows' indicator is a light ring of spokes on the card, not a filled (blue) box, and
// it turns only while it is on screen.
TEST(SettingsView, UpdateProgressIsASpinnerThatTurnsOnlyOnScreen) {
    Page p;
    // Set before the view is built, so the card has to show a state that was already there and not
    // just react to a change.
    p.updates.setState(UpdateService::Checking{});
    SettingsView& view = p.view();
    view.resize(720, 900);
    view.show();
    QWidget* indicator = view.findChild<QWidget*>(QStringLiteral("updateProgress"));
    ASSERT_TRUE(indicator);
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    // The indicator's rectangle in the view's coordinates. Grabbing this part of the view, and not
    // the indicator alone, includes the card painted behind it.
    const QRect box(indicator->mapTo(&view, QPoint()), indicator->size());
    const auto image = [&] {
        // A fixed format makes pixel reads uniform and lets two shots be compared with ==.
        return view.grab(box).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage shot = image();
    const QRgb ground = shot.pixel(0, 0);  // a corner: the card behind the indicator
    int covered = 0, blue = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // A difference of up to 24 levels counts as background. Blue is tested separately
            // because qGray gives it a weight of only 5/32: a change of 100 in blue alone moves
            // the grey value by about 15 and would be missed.
            if (std::abs(qGray(c) - qGray(ground)) > 24 || std::abs(qBlue(c) - qBlue(ground)) > 24)
                ++covered;
            // Blue has to lead both other channels: (40, 120, 220) counts, while a neutral grey
            // such as (200, 200, 200) cannot.
            if (qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 30) ++blue;
        }
    }
    // A filled box would cover nearly the whole rectangle. In one of 20 by 20 pixels, fewer than
    // 280 of the 400 may be drawn.
    EXPECT_LT(covered, shot.width() * shot.height() * 7 / 10);
    EXPECT_GT(covered, 0) << "nothing drawn";
    EXPECT_EQ(blue, 0);

    auto* spinner = qobject_cast<ActivitySpinner*>(indicator);
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isTurning());
    // Moving the phase by hand makes the picture change without waiting for time to pass.
    spinner->setPhase(spinner->phase() + 3);
    EXPECT_NE(image(), shot) << "the bright spoke moved but the image did not";
    view.hide();
    EXPECT_FALSE(spinner->isTurning());
    // The card has to follow the updater even while the window is hidden.
    p.updates.setState(UpdateService::UpToDate{});
    EXPECT_FALSE(view.softwareUpdate()->showsProgress());
}

// The page's switches slide their knob with the ease-out over 0.18 s, whether the user clicks
// them or the page shows a value it was given.
TEST(SettingsView, SwitchKnobsSlideWithTheEaseOut) {
    AnimationClock clock;
    const QEasingCurve ease = Motion::easeOutCurve();
    const struct {
        const char* name;
        std::function<void(SettingSwitch&)> turnOn;
    } ways[] = {
        {"clicked", [](SettingSwitch& s) { s.toggle()->click(); }},
        {"shown from outside", [](SettingSwitch& s) { s.setOn(true); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // A new switch for each way, so both slides start from off.
        SettingSwitch sw(QStringLiteral("Title"), QStringLiteral("Description"));
        sw.show();
        SwitchToggle* toggle = sw.toggle();
        // Measures the painted picture, so the test sees where the knob is drawn and not just what
        // an animation reports.
        const auto centre = [&] { return Pixels::whiteCentreX(toggle->grab().toImage()); };
        const double off = centre();
        way.turnOn(sw);
        ASSERT_TRUE(toggle->isChecked());
        // The toggle is already checked here, but the knob must not have jumped yet.
        clock.advance(0);
        EXPECT_NEAR(centre(), off, 1);
        // 90 ms is half of the 180 ms slide. The further 200 ms bring the total to 290 ms, well
        // past the end, so the last reading is the resting position.
        clock.advance(90);
        const double half = centre();
        clock.advance(200);
        const double on = centre();
        // Rules out a knob that hardly moves, for which the halfway check below would pass without
        // proving anything.
        EXPECT_GT(on, off + 10);
        // If the curve gave 0.8 at half time and the knob went from 10 to 30, the middle reading
        // would have to be 10 + 20 * 0.8 = 26, give or take one pixel. A linear slide would be at
        // 20.
        EXPECT_NEAR(half, off + (on - off) * ease.valueForProgress(0.5), 1);
    }
}

TEST(SettingsView, UpdateButtonsStartACheckOrTheInstallation) {
    Page p;
    SoftwareUpdateContent* card = p.view().softwareUpdate();
    card->button()->click();  // "Check for Updates"; no update server is set
    ASSERT_TRUE(waitUntil(
        [&] { return std::holds_alternative<UpdateService::NotSetUp>(p.updates.state()); }));
    // Not an error: the note says where to set a server up, in the normal text colour.
    EXPECT_EQ(card->button(), nullptr);
    const QLabel* note = card->findChild<QLabel*>(QStringLiteral("updateNotSetUp"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains(QStringLiteral("updateHost"))) << note->text().toStdString();
    EXPECT_EQ(note->palette().color(QPalette::WindowText), Palette::textPrimary());
    p.updates.setState(UpdateService::Failed{QStringLiteral("Couldn't reach the update server.")});
    // The button is asked for again after each state change, because the card has none in some
    // states and an earlier pointer may no longer be valid.
    card->button()->click();  // "Try Again"
    // Checked straight after the click, so the state has to change within the click itself. Only
    // the result of the check is waited for.
    EXPECT_TRUE(std::holds_alternative<UpdateService::Checking>(p.updates.state()));
    ASSERT_TRUE(waitUntil(
        [&] { return std::holds_alternative<UpdateService::NotSetUp>(p.updates.state()); }));

    p.updates.setState(UpdateService::Available{{QStringLiteral("2.0"),
                                                 9,
                                                 QUrl(QStringLiteral("https://example.org/a.zip")),
                                                 {},
                                                 std::nullopt}});
    card->button()->click();  // "Update Now"
    // Also checked at once, so the test needs no answer from the address and ends with the updater
    // still in this state.
    EXPECT_TRUE(std::holds_alternative<UpdateService::Downloading>(p.updates.state()));
}

TEST(AgentAccess, DetailsFollowTheSwitchAndTheServer) {
    // Listening without naming a port takes a free one and keeps it occupied, so the server below,
    // given the same number, cannot listen on it yet.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/agent.conf"));
    AppSettings settings(defaults);
    StatsServer server(taken.serverPort());
    AgentAccessContent card(&settings, &server);
    // A child's isVisible() is false while its window is hidden, so the checks on details() mean
    // something only after this.
    card.show();
    EXPECT_FALSE(card.details()->isVisible());

    card.serverSwitch()->toggle()->click();
    EXPECT_TRUE(settings.localServerEnabled());
    EXPECT_TRUE(card.details()->isVisible());
    // The test has not called start() yet: switched on but not running reads as "Starting…", with
    // no error.
    EXPECT_EQ(card.statusText(), QStringLiteral("Starting\u2026"));
    EXPECT_EQ(card.statusColor(), Palette::orange());
    EXPECT_EQ(card.addressText(),
              QStringLiteral("http://127.0.0.1:%1/mcp").arg(taken.serverPort()));
    EXPECT_EQ(card.errorText(), QString());

    // A listener failure: still "Starting…", with the server's error.
    server.start();
    // The failure is reported some time after start() returns, so the test waits for the error to
    // appear before it reads the card.
    ASSERT_TRUE(
        waitUntil([&] { return server.lastError().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(card.statusText(), QStringLiteral("Starting\u2026"));
    EXPECT_EQ(card.errorText(), *server.lastError());
    server.stop();

    // Once the port is free the listener gets ready: "Running", and the error row goes.
    taken.close();
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_EQ(card.statusText(), QStringLiteral("Running"));
    EXPECT_EQ(card.statusColor(), Palette::green());
    EXPECT_EQ(card.errorText(), QString());
    server.stop();

    // Changed through the settings and not the switch, so the details have to follow the setting
    // itself.
    settings.setLocalServerEnabled(false);
    EXPECT_FALSE(card.details()->isVisible());
}

TEST(AgentAccess, CopiesTheSevenLineConfigurationAsPlainText) {
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/agent.conf"));
    AppSettings settings(defaults);
    // This server is never started here: the address in the copied text has to come from the port
    // it was given.
    StatsServer server(8765);
    AgentAccessContent card(&settings, &server);
    // Known earlier content makes a copy button that does nothing fail, whatever the clipboard
    // held before the test.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    card.copyButton()->click();
    const QByteArray expected =
        "{\n"
        "  \"mcpServers\": {\n"
        "    \"system-stats\": {\n"
        "      \"url\": \"http://127.0.0.1:8765/mcp\"\n"
        "    }\n"
        "  }\n"
        "}";
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // An exact comparison, so the indentation and the missing newline at the end count too.
    EXPECT_EQ(copied->text().toUtf8(), expected);
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_EQ(card.copyButton()->toolTip(), QStringLiteral("Copy config"));
}

}  // namespace

TEST(SettingsView, EveryControlTheKeyboardReachesShowsTheFocusRing) {
    // This changes the whole application and is not undone here, so tests that run later in the
    // same process get the dark look too.
    applyDarkLook(*qApp);
    Page p;
    SettingsView& view = p.view();
    view.resize(760, 1400);
    view.show();
    view.activateWindow();
    // Widgets get keyboard focus only in an active window. Without this wait, focusWidget() could
    // be null in the loop below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The brightest pixel of the band just outside a control's left edge.
    auto ring = [&](QWidget* control) {
        // The whole view is grabbed because the ring lies outside the control's own rectangle. For
        // a control whose left edge is at x = 100, columns 99 and 98 are read at half its height.
        const QImage image = view.grab().toImage();
        const QPoint left = control->mapTo(&view, QPoint(0, control->height() / 2));
        int best = 0;
        for (int dx = 1; dx <= 2; ++dx)
            best = std::max(best, qGray(image.pixel(left.x() - dx, left.y())));
        return best;
    };
    QList<QWidget*> reached;
    QHash<QWidget*, int> unfocused;
    // Records the brightness beside each visible control that accepts Tab, as the baseline for the
    // same spot once the control has focus.
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) unfocused.insert(w, ring(w));
    ASSERT_FALSE(unfocused.isEmpty());
    int switches = 0;
    // Forty presses are an upper limit. The loop normally ends earlier, when Tab returns to a
    // control it has already reached.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view,
                        Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (reached.contains(focused)) break;
        reached << focused;
        if (qobject_cast<SwitchToggle*>(focused)) ++switches;
        // The ring has to be more than 40 grey levels brighter than the baseline: from 45, at
        // least 86.
        EXPECT_GT(ring(focused), unfocused.value(focused) + 40)
            << focused->metaObject()->className() << " " << focused->accessibleName().toStdString();
    }
    // Keeps the test from passing when Tab skips the switches: menu bar, recording, login and
    // server make four.
    EXPECT_GE(switches, 4);
}
