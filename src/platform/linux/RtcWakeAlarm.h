#pragma once
// A repeating wake time on the real-time clock's alarm (<root>/sys/class/rtc/rtc0/wakealarm).
// The alarm fires once, so the schedule is kept here and the next occurrence is set again after
// every wake. Only root, or a machine whose administrator granted it, may write the alarm;
// everywhere else setting fails with its reason and changes nothing. Thread-safe.
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>
#include <mutex>
#include <optional>

class RtcWakeAlarm {
public:
    using Clock = std::function<QDateTime()>;
    // Days of the week as a mask: bit 0 = Monday ... bit 6 = Sunday.
    using Days = unsigned;
    static constexpr Days everyDay = 0x7f;

    struct Outcome {
        bool ok = false;
        QString reason;
    };

    explicit RtcWakeAlarm(QString root, Clock clock = &QDateTime::currentDateTime);

    // Keeps the schedule and sets the alarm to its next occurrence.
    Outcome schedule(Days days, QTime time);
    // Clears the alarm and forgets the schedule.
    Outcome cancel();
    // Sets the alarm again for the kept schedule (after a wake); nothing without one.
    Outcome rearm();
    // The time the alarm is set for by this schedule; absent when none is.
    std::optional<QDateTime> armedFor();

    // The first time after `now` on one of `days` at `time`, in local time.
    static std::optional<QDateTime> nextOccurrence(const QDateTime& now, Days days, QTime time);
    // "MTWRFSU"-style day letters to a mask; absent for an empty or unknown letter.
    static std::optional<Days> parseDays(const QString& letters);

private:
    Outcome write(const QByteArray& value) const;
    Outcome arm(Days days, QTime time);

    QString alarmPath_;
    Clock clock_;
    std::mutex mutex_;
    std::optional<std::pair<Days, QTime>> schedule_;
    std::optional<QDateTime> armedFor_;
};
