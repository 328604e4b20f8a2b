#pragma once
// Power-source changes from the kernel's uevent broadcast (NETLINK_KOBJECT_UEVENT), filtered to
// the power_supply subsystem. Receiving kernel uevents needs no privilege.
#include "platform/PowerSourceNotifier.h"

#include <QByteArray>

class QSocketNotifier;

class UeventPowerSourceNotifier : public PowerSourceNotifier {
    Q_OBJECT
public:
    using PowerSourceNotifier::PowerSourceNotifier;
    ~UeventPowerSourceNotifier() override;

    bool start() override;
    void stop() override;

    // True when one uevent message (NUL-separated "KEY=value" fields) concerns a power supply.
    static bool isPowerSupplyEvent(const QByteArray& message);

private:
    void drain();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
