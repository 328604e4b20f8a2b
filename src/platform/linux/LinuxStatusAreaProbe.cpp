#include "platform/linux/LinuxStatusAreaProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

bool LinuxStatusAreaProbe::hasNotifierWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

bool LinuxStatusAreaProbe::hasSystemTray() {
    // A short connection of its own: Qt's may not exist yet, and it must not be disturbed.
    if (!std::getenv("DISPLAY")) return false;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c) return false;
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

StatusArea LinuxStatusAreaProbe::probe() {
    if (hasNotifierWatcher()) return StatusArea::notifierWatcher;
    if (hasSystemTray()) return StatusArea::systemTray;
    return StatusArea::none;
}
