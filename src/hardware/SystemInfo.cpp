#include "hardware/SystemInfo.h"

#include <QSysInfo>

SystemInfo SystemInfo::gather() {
    SystemInfo info;
    info.hostName = QSysInfo::machineHostName();
    return info;
}
