#pragma once
// Wake-ups from logind: PrepareForSleep(false) on the system bus. Without a system bus there is
// no notification, silently.
#include "platform/WakeNotifier.h"

#include <QDBusConnection>

class LogindWakeNotifier : public WakeNotifier {
    Q_OBJECT
public:
    explicit LogindWakeNotifier(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                QObject* parent = nullptr);
    ~LogindWakeNotifier() override;

    bool start() override;
    void stop() override;

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);

private:
    void unwatch();

    QDBusConnection bus_;
    bool connected_ = false;
    int listeners_ = 0;
};
