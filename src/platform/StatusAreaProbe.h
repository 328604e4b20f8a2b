#pragma once
// Which kind of status area the desktop offers right now, asked afresh at each call, and a
// watch on it: a panel that restarts or closes takes its tray away while the program runs.
#include <functional>

enum class StatusArea {
    notifierWatcher,  // a StatusNotifierItem host on the session bus
    systemTray,       // an XEmbed system tray on X11
    none,             // neither: the program shows its own strip window
};

class StatusAreaProbe {
public:
    virtual ~StatusAreaProbe() = default;
    virtual StatusArea probe() = 0;
    // From now on calls `changed` on the main thread whenever a tray appears or goes away, so
    // that probe() may answer differently. A later call replaces the function; an empty one
    // ends the watch.
    virtual void watch(std::function<void()> changed) { (void)changed; }
};
