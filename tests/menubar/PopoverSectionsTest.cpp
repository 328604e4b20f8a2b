// The popover's audio rows and its sleep and wake controls, driving the services behind them.
#include "menubar/MenuBarFixture.h"
#include "menubar/PopoverFigures.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/PopoverControls.h"
#include "menubar/ui/PopoverSections.h"
#include "support/AnimationClock.h"
#include "support/BatteryReadings.h"
#include "support/TestSupport.h"
#include "ui/Motion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

class PopoverSectionsTest : public ::testing::Test {
protected:
    PopoverSectionsTest() {
        controller.setStatusItemFactory([](StatusArea) { return new FakeStatusItem; });
        s.handTo(controller);
        controller.install();
    }
    void open() {
        controller.togglePopover({});
        ASSERT_TRUE(popover()->isVisible());
    }
    // Open with two audio rows and the wake schedule's time editor: every control there is,
    // and a column taller than the panel.
    void openWithEveryControl() {
        s.soundServer->playback = {FakeSoundServer::playing(1, 100, QStringLiteral("alpha")),
                                   FakeSoundServer::playing(2, 200, QStringLiteral("Beta"))};
        s.power.setWakeEnabled(true);
        open();
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return audio()->row(QStringLiteral("pid.200")); }));
        settle();
    }
    MenuBarStatsPopover* popover() const { return controller.popover(); }
    AudioSection* audio() const { return popover()->audioSection(); }
    SleepWakeSection* sleepWake() const { return popover()->sleepWakeSection(); }
    // Lets queued refreshes and service answers arrive.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    double firstChannel(std::uint32_t stream) {
        return s.soundServer->stream(stream)->volume.value(0) / double(FakeSoundServer::unity);
    }

    // Declared before the controller, so it is destroyed after it: the controller never outlives
    // the services it was handed.
    MenuBarServices s;
    MenuBarController controller;
};

}  // namespace

TEST_F(PopoverSectionsTest, EveryShownFigureAndStateRefreshesThePanelOnceAndOnlyWhileShown) {
    // The signals are emitted by hand and the values behind them stay as they were, so this checks
    // the connections and not the figures. A new figure on the panel needs a row here.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"cpu load", [&] { Q_EMIT s.cpu.monitor()->loadChanged(); }},
        {"cpu history", [&] { Q_EMIT s.cpu.monitor()->historyChanged(); }},
        {"memory", [&] { Q_EMIT s.memory.monitor()->statisticsChanged(); }},
        {"disk", [&] { Q_EMIT s.disk.monitor()->figuresChanged(); }},
        {"throughput", [&] { Q_EMIT s.network.monitor()->throughputChanged(); }},
        {"network history", [&] { Q_EMIT s.network.monitor()->historyChanged(); }},
        {"battery", [&] { Q_EMIT s.battery.batteryChanged(); }},
        {"audio rows", [&] { Q_EMIT s.audio.sessionsChanged(); }},
        {"keep-awake active", [&] { Q_EMIT s.keepAwake.isActiveChanged(true); }},
        {"keep-awake duration",
         [&] { Q_EMIT s.keepAwake.durationChanged(KeepAwakeDuration::oneHour); }},
        {"keep-awake mode", [&] { Q_EMIT s.keepAwake.modeChanged(KeepAwakeMode::lidClosed); }},
        {"keep-awake status", [&] { Q_EMIT s.keepAwake.statusTextChanged(); }},
        {"keep-awake countdown", [&] { Q_EMIT s.keepAwake.countdownTickChanged(1); }},
        {"wake switch", [&] { Q_EMIT s.power.wakeEnabledChanged(true); }},
        {"wake hour", [&] { Q_EMIT s.power.wakeHourChanged(7); }},
        {"wake minute", [&] { Q_EMIT s.power.wakeMinuteChanged(30); }},
        {"wake apply", [&] { Q_EMIT s.power.lastApplyChanged(); }},
    };
    for (const auto& [name, change] : changes) {
        // Flushes any refresh still queued from the previous row, which would otherwise be counted
        // against this one.
        settle();
        const int before = popover()->refreshCount();
        change();
        EXPECT_EQ(popover()->refreshCount(), before) << name;  // none yet: queued for the next turn
        settle();
        EXPECT_EQ(popover()->refreshCount(), before) << name;  // hidden: nothing to refresh
    }
    open();
    for (const auto& [name, change] : changes) {
        settle();
        const int before = popover()->refreshCount();
        change();
        change();
        settle();
        EXPECT_EQ(popover()->refreshCount(), before + 1) << name;  // two changes, one refresh
    }
}

// The header figures count from what they show to each new value along the spring, never past
// it, while the panel is on screen; a panel opened after a change shows the new values at once.
TEST_F(PopoverSectionsTest, HeaderFiguresCountToEachNewValueOnlyWhileShown) {
    AnimationClock clock;
    const int duration = Motion::springDurationMs();
    s.setBattery(laptopBatteryReading());  // 45 %
    struct Figure {
        const char* name;
        QString SystemSectionTexts::*text;
        int from, to;
    };
    // At the start: cpu 40 %, memory 8 of 16 GB, disk 300 of 500 GB used.
    const Figure figures[] = {
        {"cpu", &SystemSectionTexts::cpuValue, 40, 90},
        {"memory", &SystemSectionTexts::memoryValue, 50, 75},
        {"disk", &SystemSectionTexts::diskValue, 60, 20},
        {"battery", &SystemSectionTexts::batteryValue, 45, 95},
    };
    auto change = [&](int cpuBusy, std::uint64_t memoryGB, std::uint64_t diskFreeGB, int battery) {
        s.readers.ticks->advance(cpuBusy, 0, 100 - cpuBusy, 0);
        s.cpu.monitor()->sample();
        s.readers.memory->next = MemoryStats{(memoryGB - 1) << 30, 1ull << 30, 0, 16ull << 30};
        s.memory.monitor()->sample();
        s.readers.capacity->next =
            VolumeCapacity{500ull * 1000 * 1000 * 1000, diskFreeGB * 1000 * 1000 * 1000};
        s.disk.monitor()->refreshCapacity();
        BatteryInfo b = laptopBatteryReading();
        b.percentage = battery;
        s.setBattery(b);
        settle();
    };
    auto shownNumber = [&](const Figure& f) {
        QString t = popover()->systemTexts().*f.text;
        EXPECT_TRUE(t.endsWith(QLatin1Char('%'))) << t.toStdString();
        t.chop(1);
        return t.toInt();
    };

    open();
    for (const Figure& f : figures)
        EXPECT_EQ(popover()->systemTexts().*f.text, percentText(f.from)) << f.name;
    change(90, 12, 400, 95);
    int previous[std::size(figures)];
    for (std::size_t i = 0; i < std::size(figures); ++i) previous[i] = figures[i].from;
    // The first two frames of the count: the first comes with the change itself, a frame
    // interval along the spring, the next an interval later.
    for (int frame = 0; frame < 2; ++frame) {
        if (frame > 0) clock.advance(CountingValue::frameIntervalMs);
        for (std::size_t i = 0; i < std::size(figures); ++i) {
            const Figure& f = figures[i];
            const int shown = shownNumber(f);
            // Part-way, and on the way: never back, never beyond the new value.
            EXPECT_GT(shown, std::min(f.from, f.to)) << f.name;
            EXPECT_LT(shown, std::max(f.from, f.to)) << f.name;
            EXPECT_GE((shown - previous[i]) * (f.to - f.from), 0) << f.name;
            previous[i] = shown;
        }
    }
    clock.advance(duration);
    for (const Figure& f : figures)
        EXPECT_EQ(popover()->systemTexts().*f.text, percentText(f.to)) << f.name;

    // Closed, the panel counts nothing: on opening it reads the new values as they are.
    popover()->close();
    ASSERT_FALSE(popover()->isVisible());
    change(40, 8, 200, 45);
    open();
    for (const Figure& f : figures)
        EXPECT_EQ(popover()->systemTexts().*f.text, percentText(f.from)) << f.name;
    clock.advance(duration);
    for (const Figure& f : figures)
        EXPECT_EQ(popover()->systemTexts().*f.text, percentText(f.from)) << f.name;
}

TEST_F(PopoverSectionsTest, AudioRowsFollowTheServiceWhileThePopoverIsShown) {
    // In place before opening, when monitoring starts. The second number is the process id, from
    // which the row ids pid.100 and pid.200 come.
    s.soundServer->playback = {FakeSoundServer::playing(1, 100, QStringLiteral("alpha")),
                               FakeSoundServer::playing(2, 200, QStringLiteral("Beta"))};
    EXPECT_FALSE(s.audio.isMonitoring());
    open();
    EXPECT_TRUE(s.audio.isMonitoring());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return audio()->row(QStringLiteral("pid.100")) && audio()->row(QStringLiteral("pid.200"));
    }));
    EXPECT_FALSE(audio()->showsEmptyText());
    AudioAppRow* row = audio()->row(QStringLiteral("pid.100"));
    EXPECT_EQ(row->volumeText(), QStringLiteral("100"));

    // A press at the middle of the track sets half volume on the stream.
    QTest::mouseClick(row->slider(), Qt::LeftButton, {},
                      QPoint(PopVolumeSlider::overhang + PopVolumeSlider::trackWidth / 2, 11));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(firstChannel(1) - 0.5) < 0.01; }));
    settle();
    // Compares the object, not its contents: a row rebuilt on refresh would lose a drag in
    // progress, and would leave the pointer used below dangling.
    EXPECT_EQ(audio()->row(QStringLiteral("pid.100")),
              row);  // the row stays while its session does
    EXPECT_EQ(row->volumeText(), QStringLiteral("50"));
    EXPECT_EQ(row->slider()->value(), 50);
    // Past either end: 0 and 100.
    QTest::mouseClick(row->slider(), Qt::LeftButton, {}, QPoint(0, 11));
    settle();
    EXPECT_EQ(row->volumeText(), QStringLiteral("0"));
    QTest::mouseClick(row->slider(), Qt::LeftButton, {}, QPoint(row->slider()->width() - 1, 11));
    settle();
    EXPECT_EQ(row->volumeText(), QStringLiteral("100"));

    row->muteButton()->click();
    // Waits for the server before the second click, so that muting and unmuting are seen as two
    // separate changes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.soundServer->stream(1)->muted; }));
    row->muteButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !s.soundServer->stream(1)->muted; }));

    // The slider was left at 100, where putting the stream back could not be told from doing
    // nothing. Half volume makes both the restore and the later reapply visible.
    QTest::mouseClick(row->slider(), Qt::LeftButton, {},
                      QPoint(PopVolumeSlider::overhang + PopVolumeSlider::trackWidth / 2, 11));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(firstChannel(1) - 0.5) < 0.01; }));
    // Closing the popover ends the monitoring and puts the stream back.
    popover()->close();
    // Monitoring must have ended by the time close() returns; the stream's volume is restored
    // through the server and may take longer.
    EXPECT_FALSE(s.audio.isMonitoring());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(firstChannel(1) - 1.0) < 0.01; }));
    // Opening it again applies the remembered volume again.
    open();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return std::abs(firstChannel(1) - 0.5) < 0.01; }));
}

TEST_F(PopoverSectionsTest, NoPlayersShowTheEmptyText) {
    open();
    settle();
    EXPECT_TRUE(audio()->showsEmptyText());
    s.soundServer->playback = {FakeSoundServer::playing(1, 100, QStringLiteral("alpha"))};
    // Asks for the new list at once instead of relying on the service to notice the change.
    s.audio.refresh();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return audio()->row(QStringLiteral("pid.100")) != nullptr; }));
    settle();
    EXPECT_FALSE(audio()->showsEmptyText());
    // Taken after settle(), since a row can exist before it is laid out. The content must shrink
    // again once the row has gone.
    const int withRow = popover()->contentWidget()->sizeHint().height();
    s.soundServer->playback.clear();
    s.audio.refresh();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return audio()->row(QStringLiteral("pid.100")) == nullptr; }));
    settle();
    EXPECT_TRUE(audio()->showsEmptyText());
    EXPECT_LT(popover()->contentWidget()->sizeHint().height(), withRow);
}

TEST_F(PopoverSectionsTest, KeepAwakeChipsModesAndSwitch) {
    open();
    EXPECT_EQ(sleepWake()->statusLine(), QStringLiteral("Prevent sleep for a set duration"));
    EXPECT_FALSE(sleepWake()->keepAwakeSwitch()->isOn());

    // A mode row with keep-awake off only stores the mode.
    sleepWake()->modeRow(2)->click();
    // Service state is read straight after a click, without settle(); only what the panel shows
    // has to wait for the queued refresh.
    EXPECT_EQ(s.keepAwake.mode(), KeepAwakeMode::lidClosed);
    EXPECT_FALSE(s.keepAwake.isActive());
    // No live assertion means that nothing is holding the system awake yet.
    EXPECT_EQ(int(s.powerAssertions.live().size()), 0);

    // A chip stores its duration and starts a session.
    sleepWake()->chip(2)->click();
    EXPECT_EQ(s.keepAwake.duration(), KeepAwakeDuration::oneHour);
    EXPECT_TRUE(s.keepAwake.isActive());
    EXPECT_GT(int(s.powerAssertions.live().size()), 0);
    settle();
    // The status text is optional; during a session the line must show the service's own text in
    // place of the hint.
    EXPECT_EQ(sleepWake()->statusLine(), s.keepAwake.statusText().value_or(QString()));
    EXPECT_TRUE(sleepWake()->keepAwakeSwitch()->isOn());

    // During a session a mode row restarts it in the new mode.
    sleepWake()->modeRow(0)->click();
    EXPECT_EQ(s.keepAwake.mode(), KeepAwakeMode::displayOn);
    EXPECT_TRUE(s.keepAwake.isActive());

    // The switch ends the session and turns it on again with the stored choices.
    sleepWake()->keepAwakeSwitch()->click();
    EXPECT_FALSE(s.keepAwake.isActive());
    EXPECT_EQ(int(s.powerAssertions.live().size()), 0);
    settle();
    EXPECT_EQ(sleepWake()->statusLine(), QStringLiteral("Prevent sleep for a set duration"));
    sleepWake()->keepAwakeSwitch()->click();
    EXPECT_TRUE(s.keepAwake.isActive());
    EXPECT_EQ(s.keepAwake.duration(), KeepAwakeDuration::oneHour);

    // Closing the popover leaves the session running.
    popover()->close();
    EXPECT_TRUE(s.keepAwake.isActive());
}

TEST_F(PopoverSectionsTest, SleepNowRunsTheCommandOnce) {
    open();
    sleepWake()->sleepNowButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !s.powerTool.calls().isEmpty(); }));
    // Gives a second, unwanted call the chance to arrive; the comparison below then demands
    // exactly one call with exactly one argument.
    settle();
    EXPECT_EQ(s.powerTool.calls(), (QList<QStringList>{{QStringLiteral("sleepnow")}}));
}

TEST_F(PopoverSectionsTest, WakeScheduleSwitchStepsAndHalfDay) {
    open();
    EXPECT_EQ(sleepWake()->wakeSummary(), QStringLiteral("Every day · 7:30 AM"));
    EXPECT_FALSE(sleepWake()->showsWakeDetails());

    sleepWake()->wakeSwitch()->click();
    settle();
    EXPECT_TRUE(s.power.wakeEnabled());
    EXPECT_TRUE(sleepWake()->showsWakeDetails());
    EXPECT_EQ(sleepWake()->wakeTime(), QStringLiteral("7:30"));

    // The hour is on the 24-hour clock, the shown text on the 12-hour clock without its half of
    // the day. Both 11 and 23 therefore show "11:45", and only the hour check tells them apart.
    struct Step {
        QAbstractButton* button;
        int hour, minute;
        const char* shown;
    };
    // One step of 15 minutes from 23:45 crosses midnight, which gives hour 0, shown as "12:00".
    s.power.setWakeHour(23);
    s.power.setWakeMinute(45);
    // The rows build on one another, so their order matters. A half-day press moves the hour by 12
    // and keeps the minute: 23:45 becomes 11:45, and 0:00 becomes 12:00.
    const Step steps[] = {
        {sleepWake()->stepButton(true), 0, 0, "12:00"},     // past midnight
        {sleepWake()->stepButton(false), 23, 45, "11:45"},  // and back
        {sleepWake()->halfDayButton(false), 11, 45, "11:45"},
        {sleepWake()->halfDayButton(true), 23, 45, "11:45"},  // "PM" while PM: nothing
        {sleepWake()->stepButton(true), 0, 0, "12:00"},
        {sleepWake()->halfDayButton(true), 12, 0, "12:00"},
        {sleepWake()->stepButton(false), 11, 45, "11:45"},
        {sleepWake()->halfDayButton(false), 11, 45, "11:45"},  // "AM" while AM: nothing
    };
    // Rows 3 and 8 press the half already selected; the others move the time.
    for (const Step& step : steps) {
        step.button->click();
        settle();
        EXPECT_EQ(s.power.wakeHour(), step.hour);
        EXPECT_EQ(s.power.wakeMinute(), step.minute);
        EXPECT_EQ(sleepWake()->wakeTime(), QString::fromUtf8(step.shown));
    }

    sleepWake()->wakeSwitch()->click();
    settle();
    EXPECT_FALSE(s.power.wakeEnabled());
    EXPECT_FALSE(sleepWake()->showsWakeDetails());
    // The last time stepped to is kept and still summarised with the switch off.
    EXPECT_EQ(sleepWake()->wakeSummary(), QStringLiteral("Every day · 11:45 AM"));
}

TEST_F(PopoverSectionsTest, AWakeThatCouldNotBeSetSaysSoAndWhy) {
    // Queued before the click that runs the tool: a non-zero exit code with the reason as its
    // text.
    s.powerTool.answer(
        PowerToolResult{1, QStringLiteral("the wake alarm needs rights this user lacks")});
    open();
    sleepWake()->wakeSwitch()->click();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return s.power.lastApplyResult() == PowerScheduleService::ApplyResult::failed; }));
    settle();
    EXPECT_EQ(sleepWake()->wakeSummary(), QStringLiteral("Every day · 7:30 AM · not set"));
    EXPECT_EQ(sleepWake()->wakeDetail(), s.power.lastApplyReason());
    // Without this, an empty detail line would match an empty reason and the test would pass.
    EXPECT_FALSE(sleepWake()->wakeDetail().isEmpty());
}

TEST_F(PopoverSectionsTest, TheWakeStepsHighlightOnlyUnderThePointerAsTheyAppearAndHide) {
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover()));
    QAbstractButton* down = sleepWake()->stepButton(false);
    // The click toggles, so it is made only when the state differs. A failed ASSERT returns from
    // this lambda alone, not from the test.
    auto setWake = [&](bool on) {
        if (s.power.wakeEnabled() != on) sleepWake()->wakeSwitch()->click();
        settle();
        ASSERT_EQ(sleepWake()->showsWakeDetails(), on);
    };
    // The highlight's fill beside the arrow, at the button's left inset.
    auto fill = [&] {
        // Renders the popover and reads one pixel as a grey level from 0 to 255. The point is two
        // pixels in from the button's left edge, at half its height, so the arrow itself is not
        // sampled.
        const QImage image = popover()->grab().toImage();
        return qGray(image.pixel(down->mapTo(popover(), QPoint(2, down->height() / 2))));
    };
    setWake(true);
    // Taken while the wake details are shown and laid out; the same screen position is used later
    // while the button is hidden.
    const QPoint arrow = down->mapToGlobal(down->rect().center());
    const QPoint away = popover()->mapToGlobal(QPoint(5, 5));
    QCursor::setPos(away);
    settle();
    // The level without a highlight, measured with the pointer away; the checks below are relative
    // to it and so do not depend on the theme's exact colours.
    const int plain = fill();

    struct Step {
        const char* what;
        QPoint pointer;
        bool wake;
        bool highlighted;
    };
    const Step steps[] = {
        {"hidden", arrow, false, false},
        {"appears under the still pointer", arrow, true, true},
        {"hides and appears away from it", away, false, false},
        {"appears away from the pointer", away, true, false},
        {"hides under the pointer", arrow, false, false},
        {"appears under it again", arrow, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The pointer is placed before the details change, so the button appears under, or away
        // from, a pointer that is already still.
        QCursor::setPos(step.pointer);
        setWake(step.wake);
        // A hidden button has no fill to measure; these rows only set up the next appearance.
        if (!step.wake) continue;
        popover()->repaint();
        // The highlight is lighter than the panel. With a plain level of 40, a highlighted button
        // must read at least 49 and a plain one at most 42; anything between fails either way.
        if (step.highlighted)
            EXPECT_GT(fill(), plain + 8);
        else
            EXPECT_LE(fill(), plain + 2);
    }

    // The arrow is entered, then lies away from the pointer with no leave event (it moved, or
    // the pointer's leaving was never reported): no highlight stays behind.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(arrow));
    // Delivered directly, so the button takes itself as entered. No settle() follows the pointer's
    // move, and the repaint has to find out by itself that the pointer is elsewhere.
    QCoreApplication::sendEvent(down, &enter);
    QCursor::setPos(away);
    popover()->repaint();
    EXPECT_LE(fill(), plain + 2);
}

namespace {
// Where a control lies in the scrolled column, whatever part of it shows.
QRect placeIn(QWidget* column, const QWidget* w) {
    return QRect(w->mapTo(column, QPoint(0, 0)), w->size());
}
}  // namespace

// Tab visits every control once, in reading order: down the panel, and left to right along a
// row. Rows that come while the panel is open take their place too.
TEST_F(PopoverSectionsTest, TabFollowsThePanelTopToBottom) {
    openWithEveryControl();
    const auto walk = [&](const char* when) {
        SCOPED_TRACE(when);
        settle();
        QWidget* column = popover()->contentWidget();
        QSet<QWidget*> controls;
        for (QWidget* w : column->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) controls.insert(w);
        ASSERT_GE(controls.size(), 16);
        // The panel's first Tab, with nothing focused yet, reaches the topmost control.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QTest::keyClick(popover(), Qt::Key_Tab);
        QWidget* first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        for (QWidget* w : controls)
            EXPECT_LE(placeIn(column, first).top(), placeIn(column, w).top())
                << w->metaObject()->className() << " above the first "
                << first->metaObject()->className();
        QList<QWidget*> reached{first};
        for (int i = 0; i < 2 * controls.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* next = QApplication::focusWidget();
            ASSERT_NE(next, nullptr);
            if (next == first) break;
            ASSERT_FALSE(reached.contains(next)) << next->metaObject()->className();
            reached << next;
        }
        EXPECT_EQ(QSet<QWidget*>(reached.cbegin(), reached.cend()), controls);
        // Shift+Tab goes back round the same way.
        QTest::keyClick(first, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), reached.last());
        for (qsizetype i = 1; i < reached.size(); ++i) {
            const QRect a = placeIn(column, reached[i - 1]), b = placeIn(column, reached[i]);
            const bool above = b.bottom() < a.top();
            const bool sameRow = !above && b.top() <= a.bottom();
            EXPECT_FALSE(above || (sameRow && b.left() < a.left()))
                << i << ": " << reached[i]->metaObject()->className() << " at " << b.x() << ","
                << b.y() << " after " << reached[i - 1]->metaObject()->className() << " at "
                << a.x() << "," << a.y();
        }
    };
    walk("as opened");
    s.soundServer->playback.append(FakeSoundServer::playing(3, 300, QStringLiteral("gamma")));
    s.audio.refresh();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return audio()->row(QStringLiteral("pid.300")); }));
    walk("with a row that came while open");
}

// Whatever the wheel did to the panel, each opening starts at its top.
TEST_F(PopoverSectionsTest, EachOpeningStartsAtTheTop) {
    openWithEveryControl();
    auto* scroller = popover()->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    const auto top = [&] { return popover()->contentWidget()->mapTo(popover(), QPoint(0, 0)).y(); };
    ASSERT_EQ(top(), 0);
    ASSERT_GT(scroller->verticalScrollBar()->maximum(), 0) << "the column must overflow the panel";
    for (int turn = 0; turn < 2; ++turn) {
        const QPoint at = scroller->viewport()->rect().center();
        QWheelEvent wheel(at, scroller->viewport()->mapToGlobal(at), QPoint(0, -120),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroller->viewport(), &wheel);
        ASSERT_LT(top(), 0) << turn;  // scrolled down
        popover()->close();
        open();
        settle();
        EXPECT_EQ(top(), 0) << turn;
        EXPECT_EQ(scroller->verticalScrollBar()->value(), 0) << turn;
    }
}
