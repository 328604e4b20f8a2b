/*
 * Follows the wake schedule from the stored values through rounding and clamping to the command
 * handed to the runner, and back to the outcome the service reports. FakePowerTool records the
 * commands and gives the answer a test has set. Commands finish later than the call that causes
 * them, so a test makes a change, waits with settled() and then compares the command, the
 * service's values and the defaults. Stored values have to be in place before make(), as the
 * service reads them when it is built.
 */
#include "core/UserDefaults.h"
#include "power/PowerScheduleService.h"
#include "support/FakePower.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Calls = QList<QStringList>;
// What a disabled schedule sends, in place of a wake time.
const QStringList cancel{"repeat", "cancel"};
// The time is written in 24 hours with seconds, such as 19:30:00.
QStringList wake(const char* time) { return {"repeat", "wake", "MTWRFSU", time}; }

// The service comes last and is destroyed first, before the defaults and the tool it was given.
struct Schedule : ::testing::Test {
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/schedule.conf")};
    FakePowerTool tool;
    std::unique_ptr<PowerScheduleService> service;

    PowerScheduleService& make() {
        service = std::make_unique<PowerScheduleService>(defaults, tool);
        return *service;
    }
    // Waits until the runner has seen `count` commands and the last outcome is back.
    bool settled(qsizetype count) {
        // Both halves are needed: a recorded command may still be waiting for its outcome, and an
        // outcome from an earlier command may be there before the new one is recorded. The count
        // runs on from the last forget(), so a second change needs settled(2).
        return TestSupport::waitUntil([&] {
            return tool.calls().size() >= count &&
                   service->lastApplyResult() != PowerScheduleService::ApplyResult::pending;
        });
    }
};

TEST_F(Schedule, FirstLaunchRunsAndWritesNothing) {
    make();
    EXPECT_FALSE(service->wakeEnabled());
    EXPECT_EQ(service->wakeHour(), 7);
    EXPECT_EQ(service->wakeMinute(), 30);
    // Leaves time for an unwanted command to show up; checking at once could miss it.
    TestSupport::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(tool.calls().isEmpty());
    // The 7:30 seen above is a default in memory and is not stored until something is set.
    EXPECT_FALSE(defaults.contains(QStringLiteral("wakeScheduleHour")));
    EXPECT_EQ(service->lastApplyResult(), PowerScheduleService::ApplyResult::none);
}

TEST_F(Schedule, LoadingClampsStoredValues) {
    // Hours are held to 0 to 23 and minutes cut down to a quarter: 59 gives 45 and 44 gives 30.
    // Each value is judged alone, so the hour "x" falls back to 7 while its minute 14 still
    // becomes 0.
    const struct {
        QVariant hour, minute;
        int wantHour, wantMinute;
    } cases[] = {{25, 59, 23, 45},
                 {-3, 0, 0, 0},
                 {6, -5, 6, 0},
                 {7, QStringLiteral("soon"), 7, 30},
                 {QStringLiteral("x"), 14, 7, 0},
                 {12, 15, 12, 15},
                 {12, 44, 12, 30},
                 {QVariant(), QVariant(), 7, 30}};
    for (const auto& c : cases) {
        // The cases share one store, so old values have to go first; otherwise the last case would
        // read 12:44 instead of the defaults.
        defaults.remove(QStringLiteral("wakeScheduleHour"));
        defaults.remove(QStringLiteral("wakeScheduleMinute"));
        // An invalid variant stands for a key that was never stored.
        if (c.hour.isValid()) defaults.setObject(QStringLiteral("wakeScheduleHour"), c.hour);
        if (c.minute.isValid()) defaults.setObject(QStringLiteral("wakeScheduleMinute"), c.minute);
        make();
        EXPECT_EQ(service->wakeHour(), c.wantHour) << c.hour.toString().toStdString();
        EXPECT_EQ(service->wakeMinute(), c.wantMinute) << c.minute.toString().toStdString();
    }
}

TEST_F(Schedule, EnabledScheduleIsAppliedOnceAtLaunch) {
    defaults.setBool(QStringLiteral("wakeScheduleEnabled"), true);
    defaults.setInteger(QStringLiteral("wakeScheduleHour"), 6);
    defaults.setInteger(QStringLiteral("wakeScheduleMinute"), 50);
    make();
    ASSERT_TRUE(settled(1));
    // Compares the whole list, so a second run at launch would fail too. The stored minute 50 is
    // sent as 45.
    EXPECT_EQ(tool.calls(), Calls{wake("06:45:00")});
    EXPECT_TRUE(service->isScheduleSet());
}

TEST_F(Schedule, SettersNormalisePersistAndApplyOnce) {
    make();
    const struct {
        // The steps build on each other: the 23 from setWakeHour(24) keeps the minute 0 of the
        // step before, so their order matters.
        std::function<void()> set;
        int hour, minute;
        QStringList command;
    } steps[] = {
        {[&] { service->setWakeEnabled(true); }, 7, 30, wake("07:30:00")},
        {[&] { service->setWakeMinute(50); }, 7, 45, wake("07:45:00")},
        {[&] { service->setWakeMinute(-20); }, 7, 0, wake("07:00:00")},
        {[&] { service->setWakeHour(24); }, 23, 0, wake("23:00:00")},
        {[&] { service->setWakeHour(-1); }, 0, 0, wake("00:00:00")},
        {[&] { service->setWakeEnabled(false); }, 0, 0, cancel},
    };
    qsizetype count = 0;
    for (const auto& s : steps) {
        s.set();
        // One more command is expected per step, and waiting for it keeps two steps from
        // overlapping.
        ASSERT_TRUE(settled(++count));
        EXPECT_EQ(tool.calls().size(), count);  // exactly one run per assignment
        EXPECT_EQ(tool.calls().last(), s.command);
        EXPECT_EQ(service->wakeHour(), s.hour);
        EXPECT_EQ(service->wakeMinute(), s.minute);
        // The store gets the corrected value and not the raw input, so 50 is kept as 45.
        EXPECT_EQ(defaults.integerObject(QStringLiteral("wakeScheduleHour")), s.hour);
        EXPECT_EQ(defaults.integerObject(QStringLiteral("wakeScheduleMinute")), s.minute);
    }
    EXPECT_EQ(defaults.boolObject(QStringLiteral("wakeScheduleEnabled")), false);
}

TEST_F(Schedule, ShiftWrapsAndAppliesOnlyTheFinalTime) {
    const struct {
        // The shift works on minutes of the day and wraps at 1440: 23:45 is 1425, and 15 more
        // gives 1440, which is 00:00. Likewise 12:15 is 735, and 720 less gives 15, or 00:15.
        int hour, minute, by, wantHour, wantMinute;
        const char* command;
    } cases[] = {{23, 45, 15, 0, 0, "00:00:00"},    {0, 0, -15, 23, 45, "23:45:00"},
                 {7, 30, 720, 19, 30, "19:30:00"},  {12, 0, -15, 11, 45, "11:45:00"},
                 {12, 15, -720, 0, 15, "00:15:00"}, {7, 30, -1440 * 3, 7, 30, "07:30:00"}};
    defaults.setBool(QStringLiteral("wakeScheduleEnabled"), true);
    for (const auto& c : cases) {
        defaults.setInteger(QStringLiteral("wakeScheduleHour"), c.hour);
        defaults.setInteger(QStringLiteral("wakeScheduleMinute"), c.minute);
        // The old service goes before the calls are forgotten, so the new count starts with the
        // launch command of the next one.
        service.reset();
        tool.forget();
        make();
        ASSERT_TRUE(settled(1));
        service->shift(c.by);
        // The first command came from the launch and the second from the shift. Even three whole
        // days back, which end on the same time, send a command.
        ASSERT_TRUE(settled(2));
        EXPECT_EQ(service->wakeHour(), c.wantHour);
        EXPECT_EQ(service->wakeMinute(), c.wantMinute);
        // No run with the new hour and the old minute.
        EXPECT_EQ(tool.calls().size(), 2);
        EXPECT_EQ(tool.calls().last(), wake(c.command));
    }
}

TEST_F(Schedule, FailedApplyKeepsTheChoiceAndSaysWhy) {
    make();
    tool.answer({1, QStringLiteral("Setting a wake time needs administrator rights on Linux")});
    QSignalSpy applySpy(service.get(), &PowerScheduleService::lastApplyChanged);
    service->setWakeEnabled(true);
    ASSERT_TRUE(settled(1));
    // The user's choice and the state of the machine are kept apart: the schedule stays enabled
    // although it is not set.
    EXPECT_TRUE(service->wakeEnabled());
    EXPECT_FALSE(service->isScheduleSet());
    EXPECT_EQ(service->lastApplyResult(), PowerScheduleService::ApplyResult::failed);
    EXPECT_EQ(service->lastApplyReason(),
              QStringLiteral("Setting a wake time needs administrator rights on Linux"));
    EXPECT_GE(applySpy.count(), 2);  // pending, then failed

    // Without a message from the runner, the service builds a reason from the status.
    tool.answer({-1, QString()});
    service->shift(15);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(service->lastApplyReason(),
              QStringLiteral("The wake time could not be set (status -1)"));

    tool.answer({0, QString()});
    service->shift(15);
    ASSERT_TRUE(settled(3));
    EXPECT_TRUE(service->isScheduleSet());
    // A success clears the reason left by the failure before it.
    EXPECT_TRUE(service->lastApplyReason().isEmpty());
}

TEST_F(Schedule, FormattedTimeInEnglish) {
    // Fixed, so the AM and PM texts do not depend on the machine's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        int hour, minute;
        // Here h counts to 12 even without an a in the pattern, so 19:45 reads 7:45 and 0:15 reads
        // 12:15. Two quotes in a row give one literal quote, inside quoted text and outside it.
        const char* pattern;
        const char* text;
    } cases[] = {{7, 30, "h:mm a", "7:30 AM"}, {19, 30, "h:mm a", "7:30 PM"},
                 {0, 0, "h:mm a", "12:00 AM"}, {12, 15, "h:mm a", "12:15 PM"},
                 {19, 45, "h:mm", "7:45"},     {0, 15, "h:mm", "12:15"},
                 {7, 0, "HH:mm", "07:00"},     {7, 0, "hh 'o''clock'", "07 o'clock"},
                 {9, 45, "H''mm", "9'45"}};
    for (const auto& c : cases) {
        defaults.setInteger(QStringLiteral("wakeScheduleHour"), c.hour);
        defaults.setInteger(QStringLiteral("wakeScheduleMinute"), c.minute);
        make();
        EXPECT_EQ(service->formattedTime(QLatin1String(c.pattern), english), QLatin1String(c.text))
            << c.pattern;
    }
}

TEST_F(Schedule, SleepNowRunsTheRunnerAndReportsItsStatus) {
    make();
    const struct {
        PowerToolResult answer;
    } cases[] = {
        {{0, QString()}}, {{1, QStringLiteral("refused")}}, {{-1, QStringLiteral("no logind")}}};
    for (const auto& c : cases) {
        tool.answer(c.answer);
        // A new spy for each case, so entry 0 is always the result of this run.
        QSignalSpy finished(service.get(), &PowerScheduleService::sleepNowFinished);
        service->sleepNow();
        ASSERT_TRUE(finished.wait(10000));
        // Status and message arrive as the runner gave them, including the failures.
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.answer.exitStatus);
        EXPECT_EQ(finished.at(0).at(1).toString(), c.answer.message);
        EXPECT_EQ(tool.calls().last(), QStringList{"sleepnow"});
    }
    EXPECT_FALSE(service->wakeEnabled());  // sleeping changes no schedule
}

}  // namespace
