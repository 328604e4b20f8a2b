#pragma once
// Tells when the machine has woken from sleep. One notifier may serve several listeners: each
// start() that returns true is matched by one stop(), and it listens while any is unmatched.
#include <QObject>

class WakeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts listening; false when the platform offers no such notification.
    virtual bool start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void didWake();
};
