#pragma once
// Wake-ups from logind: PrepareForSleep(false) on the system bus. Without a system bus there is
// no notification, silently.
#include "platform/WakeNotifier.h"

class LogindWakeNotifier : public WakeNotifier {
    Q_OBJECT
public:
    using WakeNotifier::WakeNotifier;
    ~LogindWakeNotifier() override;

    bool start() override;
    void stop() override;

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);

private:
    bool connected_ = false;
};
