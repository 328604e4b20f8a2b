#pragma once
// The power commands on Linux: "sleepnow" suspends through logind's Suspend(false), which never
// waits on a password prompt; "repeat wake <days> HH:MM:SS" and "repeat cancel" set and clear
// the real-time clock's wake alarm. The alarm fires once, so the next occurrence is set again
// after every wake, and once the set time has passed while the machine was awake.
#include "platform/PowerTool.h"
#include "platform/linux/RtcWakeAlarm.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <memory>

class WakeNotifier;

class LinuxPowerTool : public QObject, public PowerTool {
    Q_OBJECT
public:
    // `root` is the file-system root the wake alarm lives under ("/" on the machine); `wake`,
    // when given, re-arms the alarm after each wake.
    LinuxPowerTool(QDBusConnection systemBus, const QString& root, WakeNotifier* wake = nullptr,
                   RtcWakeAlarm::Clock clock = &QDateTime::currentDateTime,
                   QObject* parent = nullptr);

    PowerToolResult run(const QStringList& arguments) override;

    // Sets the next occurrence when the set time has passed; runs when that time comes.
    void rearmIfPassed();

private:
    PowerToolResult suspend();
    void rearmOffMain();
    // Main thread: arms the timer for the time the alarm is set for.
    void followAlarm();

    QDBusConnection system_;
    RtcWakeAlarm::Clock clock_;
    std::shared_ptr<RtcWakeAlarm> alarm_;
    QTimer passed_;
};
