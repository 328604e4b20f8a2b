#include "hardware/BatteryInfo.h"

BatteryInfo BatteryInfo::read() { return BatteryInfo{}; }
