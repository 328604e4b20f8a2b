#pragma once
#include "platform/StatusAreaProbe.h"

#include <QObject>
#include <QPointer>

// Looks for the StatusNotifierWatcher's name on the session bus, then for an owner of the
// _NET_SYSTEM_TRAY_S<screen> selection on the X display. The watch follows the name's owner
// and the selection's: a tray manager announces itself with a MANAGER message to the root
// window, and its selection ends with its window.
class LinuxStatusAreaProbe : public StatusAreaProbe {
public:
    ~LinuxStatusAreaProbe() override;
    StatusArea probe() override;
    void watch(std::function<void()> changed) override;
    static bool hasNotifierWatcher();
    static bool hasSystemTray();

private:
    void stopWatching();
    QPointer<QObject> busWatch_;
    QPointer<QObject> trayWatch_;
};
