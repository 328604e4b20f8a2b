#pragma once
// The daily wake time: on or off, an hour and a minute in 15-minute steps.
#include <QObject>

class PowerTool;
class UserDefaults;

class PowerScheduleService : public QObject {
    Q_OBJECT
public:
    // Loads the stored schedule and, when it is on, applies it at once.
    PowerScheduleService(UserDefaults& defaults, PowerTool& tool, QObject* parent = nullptr);

    bool wakeEnabled() const { return wakeEnabled_; }
    int wakeHour() const { return wakeHour_; }
    int wakeMinute() const { return wakeMinute_; }

    // Runs the tool for the current values: schedule on or cancel.
    void applySchedule();

private:
    UserDefaults& defaults_;
    PowerTool& tool_;
    bool wakeEnabled_;
    int wakeHour_;
    int wakeMinute_;
};
