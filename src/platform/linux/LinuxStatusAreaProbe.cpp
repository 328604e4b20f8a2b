#include "platform/linux/LinuxStatusAreaProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

std::string traySelectionName(int screen) { return "_NET_SYSTEM_TRAY_S" + std::to_string(screen); }

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name, bool onlyIfExists) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c,
        xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return owner;
}

// The tray selection's owner, followed on a connection of our own (Qt's is not to be
// disturbed): the root window's MANAGER messages say a tray took the selection, the owner's
// DestroyNotify that it went away.
class TrayManagerWatch : public QObject {
public:
    TrayManagerWatch(std::function<void()> changed, QObject* parent)
        : QObject(parent), changed_(std::move(changed)) {
        if (!std::getenv("DISPLAY")) return;
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (!c_ || xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return;
        const xcb_window_t root = it.data->root;
        selection_ = internAtom(c_, traySelectionName(screen), false);
        manager_ = internAtom(c_, "MANAGER", false);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
        follow();
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TrayManagerWatch::read);
        read();  // anything that came while the owner was asked for
    }
    ~TrayManagerWatch() override {
        delete notifier_;
        if (c_) xcb_disconnect(c_);
    }

private:
    // Watches the current owner's window for its end.
    void follow() {
        owner_ = selectionOwner(c_, selection_);
        if (owner_ != XCB_WINDOW_NONE) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &mask);
            // The owner may have gone between the two requests; asking again after the
            // selection of its events leaves no gap.
            owner_ = selectionOwner(c_, selection_);
        }
        xcb_flush(c_);
    }

    bool relevant(const xcb_generic_event_t* e) const {
        switch (e->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                return m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_;
            }
            case XCB_DESTROY_NOTIFY:
                return reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == owner_;
            default:
                return false;
        }
    }

    void read() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            changed = relevant(e) || changed;
            std::free(e);
        }
        if (xcb_connection_has_error(c_)) {
            notifier_->setEnabled(false);
            return;
        }
        if (!changed) return;
        follow();
        // Events read while the owner was asked for are already in the queue.
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            if (relevant(e)) follow();
            std::free(e);
        }
        changed_();
    }

    std::function<void()> changed_;
    xcb_connection_t* c_ = nullptr;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

LinuxStatusAreaProbe::~LinuxStatusAreaProbe() { stopWatching(); }

bool LinuxStatusAreaProbe::hasNotifierWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kWatcherName).value();
}

bool LinuxStatusAreaProbe::hasSystemTray() {
    // A short connection of its own: Qt's may not exist yet, and it must not be disturbed.
    if (!std::getenv("DISPLAY")) return false;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c) return false;
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t atom = internAtom(c, traySelectionName(screen), true);
        owned = atom != XCB_ATOM_NONE && selectionOwner(c, atom) != XCB_WINDOW_NONE;
    }
    xcb_disconnect(c);
    return owned;
}

StatusArea LinuxStatusAreaProbe::probe() {
    if (hasNotifierWatcher()) return StatusArea::notifierWatcher;
    if (hasSystemTray()) return StatusArea::systemTray;
    return StatusArea::none;
}

void LinuxStatusAreaProbe::watch(std::function<void()> changed) {
    stopWatching();
    if (!changed || !QCoreApplication::instance()) return;
    // Parented to the application, so that they never outlive its event loop.
    auto* watcher = new QDBusServiceWatcher(kWatcherName, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange,
                                            QCoreApplication::instance());
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, watcher,
                     [changed] { changed(); });
    busWatch_ = watcher;
    trayWatch_ = new TrayManagerWatch(changed, QCoreApplication::instance());
}

void LinuxStatusAreaProbe::stopWatching() {
    delete busWatch_.data();
    delete trayWatch_.data();
}
