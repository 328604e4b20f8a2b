#pragma once
// Tells when the machine's power sources change (adapter plugged or pulled, battery updates).
#include <QObject>

class PowerSourceNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts listening; false when the platform offers no such notification.
    virtual bool start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void changed();
};
