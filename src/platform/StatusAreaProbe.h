#pragma once
// Which kind of status area the desktop offers right now, asked afresh at each call.
enum class StatusArea {
    notifierWatcher,  // a StatusNotifierItem host on the session bus
    systemTray,       // an XEmbed system tray on X11
    none,             // neither: the program shows its own strip window
};

class StatusAreaProbe {
public:
    virtual ~StatusAreaProbe() = default;
    virtual StatusArea probe() = 0;
};
