/*
 * Checks the filter that picks power supply events out of kernel uevent messages, and that a
 * notifier can be started and stopped repeatedly. The filter is called on hand-built messages,
 * without starting a notifier.
 */
#include "platform/linux/UeventPowerSourceNotifier.h"

#include <gtest/gtest.h>

namespace {
// Puts a NUL byte after each field, the last one included, as the kernel separates the header and
// the KEY=value fields of a uevent.
QByteArray message(std::initializer_list<const char*> fields) {
    QByteArray m;
    for (const char* f : fields) m += QByteArray(f) + '\0';
    return m;
}
}  // namespace

// The whole field has to match: SUBSYSTEM=power_supply_x is refused although it begins with the
// right text.
TEST(UeventPowerSourceNotifier, keepsOnlyPowerSupplyEvents) {
    EXPECT_TRUE(UeventPowerSourceNotifier::isPowerSupplyEvent(
        message({"change@/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC", "ACTION=change",
                 "DEVPATH=/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC",
                 "SUBSYSTEM=power_supply", "POWER_SUPPLY_NAME=AC", "POWER_SUPPLY_ONLINE=1"})));
    EXPECT_FALSE(UeventPowerSourceNotifier::isPowerSupplyEvent(message(
        {"add@/devices/virtual/net/tun0", "ACTION=add", "SUBSYSTEM=net", "INTERFACE=tun0"})));
    // A device path that merely names power_supply is not the subsystem field.
    EXPECT_FALSE(UeventPowerSourceNotifier::isPowerSupplyEvent(
        message({"change@/devices/x/power_supply/BAT0", "SUBSYSTEM=power_supply_x"})));
    EXPECT_FALSE(UeventPowerSourceNotifier::isPowerSupplyEvent(QByteArray()));
}

TEST(UeventPowerSourceNotifier, startAndStopAreSafeWhateverTheMachineAllows) {
    UeventPowerSourceNotifier notifier;
    // Either result is accepted, since it depends on the machine; a second start must merely
    // repeat it.
    const bool started = notifier.start();
    EXPECT_EQ(notifier.start(), started);  // idempotent
    notifier.stop();
    notifier.stop();
}
