#pragma once
#include "platform/StatusAreaProbe.h"

// Looks for the StatusNotifierWatcher's name on the session bus, then for an owner of the
// _NET_SYSTEM_TRAY_S<screen> selection on the X display.
class LinuxStatusAreaProbe : public StatusAreaProbe {
public:
    StatusArea probe() override;
    static bool hasNotifierWatcher();
    static bool hasSystemTray();
};
