#include "platform/linux/LogindWakeNotifier.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusError>

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";
}  // namespace

LogindWakeNotifier::~LogindWakeNotifier() { stop(); }

bool LogindWakeNotifier::start() {
    if (connected_) return true;
    static std::atomic<bool> logged{false};
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (firstTime(logged))
            qCWarning(lcPlatform).noquote() << "Wake notification: no system bus -" << bus.lastError().message();
        return false;
    }
    connected_ = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                             QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                             SLOT(prepareForSleep(bool)));
    if (!connected_ && firstTime(logged))
        qCWarning(lcPlatform).noquote() << "Wake notification: cannot watch" << kSignal << "-"
                                        << bus.lastError().message();
    return connected_;
}

void LogindWakeNotifier::stop() {
    if (!connected_) return;
    QDBusConnection::systemBus().disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                            QString::fromLatin1(kInterface),
                                            QString::fromLatin1(kSignal), this,
                                            SLOT(prepareForSleep(bool)));
    connected_ = false;
}

void LogindWakeNotifier::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) Q_EMIT didWake();
}
