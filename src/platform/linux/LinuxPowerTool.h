#pragma once
// The power commands on Linux: "sleepnow" suspends through logind's Suspend(false), which never
// waits on a password prompt; "repeat wake <days> HH:MM:SS" and "repeat cancel" set and clear
// the real-time clock's wake alarm, set again after every wake.
#include "platform/PowerTool.h"
#include "platform/linux/RtcWakeAlarm.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class WakeNotifier;

class LinuxPowerTool : public QObject, public PowerTool {
    Q_OBJECT
public:
    // `root` is the file-system root the wake alarm lives under ("/" on the machine); `wake`,
    // when given, re-arms the alarm after each wake.
    LinuxPowerTool(QDBusConnection systemBus, const QString& root, WakeNotifier* wake = nullptr,
                   RtcWakeAlarm::Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);

    PowerToolResult run(const QStringList& arguments) override;

private:
    PowerToolResult suspend();

    QDBusConnection system_;
    std::shared_ptr<RtcWakeAlarm> alarm_;
};
