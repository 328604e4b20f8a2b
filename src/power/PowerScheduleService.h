#pragma once
// The daily wake time (on or off, an hour and a minute in 15-minute steps) and the power
// command runner through which the schedule is applied and "Sleep Now" runs. Commands run on a
// worker thread, one at a time in the order given; their outcomes come back on the main thread.
#include "platform/PowerTool.h"

#include <QLocale>
#include <QObject>
#include <QThreadPool>

#include <functional>

class UserDefaults;

class PowerScheduleService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool wakeEnabled READ wakeEnabled WRITE setWakeEnabled NOTIFY wakeEnabledChanged)
    Q_PROPERTY(int wakeHour READ wakeHour WRITE setWakeHour NOTIFY wakeHourChanged)
    Q_PROPERTY(int wakeMinute READ wakeMinute WRITE setWakeMinute NOTIFY wakeMinuteChanged)
public:
    // How the last application of the schedule went.
    enum class ApplyResult { none, pending, applied, failed };

    // Loads the stored schedule and, when it is on, applies it at once.
    PowerScheduleService(UserDefaults& defaults, PowerTool& tool, QObject* parent = nullptr);
    ~PowerScheduleService() override;

    bool wakeEnabled() const { return wakeEnabled_; }
    int wakeHour() const { return wakeHour_; }
    int wakeMinute() const { return wakeMinute_; }
    // Each normalises, persists and applies once.
    void setWakeEnabled(bool enabled);
    void setWakeHour(int hour);
    void setWakeMinute(int minute);

    // Moves the wake time around a 24-hour clock; stores and applies the final time once.
    void shift(int minutes);
    // The wake time through a pattern of h, hh, H, HH, m, mm and a (AM/PM), quoted text kept.
    QString formattedTime(const QString& pattern) const;
    QString formattedTime(const QString& pattern, const QLocale& locale) const;

    // Persists the three values, then applies them.
    void save();
    // Sets the daily wake for the current values, or cancels it.
    void applySchedule();

    ApplyResult lastApplyResult() const { return lastApplyResult_; }
    // Why the last application failed; empty unless it did.
    QString lastApplyReason() const { return lastApplyReason_; }
    // The schedule is on and the machine took it.
    bool isScheduleSet() const { return wakeEnabled_ && lastApplyResult_ == ApplyResult::applied; }

    // Puts the machine to sleep; sleepNowFinished tells how it went.
    void sleepNow();
    // Runs one power command off the main thread; `done` gets its outcome on the main thread.
    void run(const QStringList& arguments, std::function<void(const PowerToolResult&)> done = {});

Q_SIGNALS:
    void wakeEnabledChanged(bool enabled);
    void wakeHourChanged(int hour);
    void wakeMinuteChanged(int minute);
    void lastApplyChanged();
    void sleepNowFinished(int exitStatus, const QString& message);

private:
    void storeHour(int hour);
    void storeMinute(int minute);
    void setLastApply(ApplyResult result, const QString& reason);

    UserDefaults& defaults_;
    PowerTool& tool_;
    bool wakeEnabled_;
    int wakeHour_;
    int wakeMinute_;
    ApplyResult lastApplyResult_ = ApplyResult::none;
    QString lastApplyReason_;
    unsigned applyGeneration_ = 0;
    // One worker, so commands reach the machine in the order they were given.
    QThreadPool worker_;
};
