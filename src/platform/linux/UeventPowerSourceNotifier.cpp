/*
 * Listens on a kernel netlink socket and turns power-supply messages into the changed() signal.
 * start() binds the socket and hands it to a Qt notifier, whose wake-ups run drain() to empty the
 * queue and signal at most once. stop() undoes both and may be called repeatedly.
 */
#include "platform/linux/UeventPowerSourceNotifier.h"

#include "core/Logging.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

UeventPowerSourceNotifier::~UeventPowerSourceNotifier() { stop(); }

bool UeventPowerSourceNotifier::start() {
    if (fd_ >= 0) return true;
    // One flag shared by all instances, not one per object.
    static std::atomic<bool> logged{false};
    const auto fail = [](const char* step) {
        if (firstTime(logged))
            qCWarning(lcPlatform).noquote()
                << "Power-source notification:" << step << "failed -" << std::strerror(errno);
        return false;
    };
    // Must be non-blocking: drain() reads until recv() fails, and would otherwise hang its thread
    // on an empty queue.
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return fail("netlink socket");
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;     // let the kernel pick a unique port
    address.nl_groups = 1;  // the kernel's own broadcast (not udev's re-broadcast)
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Reported before close(), so that the message shows the errno of bind().
        fail("netlink bind");
        ::close(fd);
        return false;
    }
    // Stored only after bind() succeeds, so a failed start leaves -1 and can be tried again.
    fd_ = fd;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UeventPowerSourceNotifier::drain);
    return true;
}

void UeventPowerSourceNotifier::stop() {
    if (fd_ < 0) return;
    // Removed before the descriptor is closed, so the notifier never watches a closed or reused
    // number.
    delete notifier_;
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void UeventPowerSourceNotifier::drain() {
    // One announcement per wake-up is enough: a burst of events needs only one fresh reading.
    bool relevant = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: drained; ENOBUFS: overrun, the next event still arrives
        }
        if (n == 0) break;
        // Each recv() returns one datagram, that is one whole event.
        if (isPowerSupplyEvent(QByteArray(buffer, static_cast<int>(n)))) relevant = true;
    }
    if (relevant) Q_EMIT changed();
}

// Compares whole fields, so a longer value that merely begins with power_supply does not match.
bool UeventPowerSourceNotifier::isPowerSupplyEvent(const QByteArray& message) {
    for (const QByteArray& field : message.split('\0'))
        if (field == "SUBSYSTEM=power_supply") return true;
    return false;
}
