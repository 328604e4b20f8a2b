#include "platform/linux/LogindWakeNotifier.h"

#include <QDBusConnection>

namespace {
const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";
}  // namespace

LogindWakeNotifier::~LogindWakeNotifier() { stop(); }

bool LogindWakeNotifier::start() {
    if (connected_) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    connected_ = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                             QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this,
                             SLOT(prepareForSleep(bool)));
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
