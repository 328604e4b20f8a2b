#include "platform/linux/LogindWakeNotifier.h"

#include "core/Logging.h"

#include <QDBusError>

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";
}  // namespace

LogindWakeNotifier::LogindWakeNotifier(QDBusConnection systemBus, QObject* parent)
    : WakeNotifier(parent), bus_(std::move(systemBus)) {}

LogindWakeNotifier::~LogindWakeNotifier() { unwatch(); }

bool LogindWakeNotifier::start() {
    if (!connected_) {
        static std::atomic<bool> logged{false};
        if (!bus_.isConnected()) {
            // Common in containers and minimal sessions, and nothing fails for it: said once.
            static std::atomic<bool> noBusLogged{false};
            if (firstTime(noBusLogged))
                qCInfo(lcPlatform).noquote()
                    << "No system bus, so waking from sleep is not noticed (" +
                           bus_.lastError().message() + ")";
            return false;
        }
        connected_ = bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                  QString::fromLatin1(kInterface), QString::fromLatin1(kSignal),
                                  this, SLOT(prepareForSleep(bool)));
        if (!connected_) {
            if (firstTime(logged))
                qCWarning(lcPlatform).noquote() << "Wake notification: cannot watch" << kSignal
                                                << "-" << bus_.lastError().message();
            return false;
        }
    }
    ++listeners_;
    return true;
}

void LogindWakeNotifier::stop() {
    // Two starts need two stops: 2 to 1 returns here, 1 to 0 unsubscribes; a surplus stop at 0 is
    // ignored.
    if (listeners_ == 0 || --listeners_ > 0) return;
    unwatch();
}

void LogindWakeNotifier::unwatch() {
    if (!connected_) return;
    bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                    QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                    SLOT(prepareForSleep(bool)));
    connected_ = false;
}

void LogindWakeNotifier::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) Q_EMIT didWake();
}
