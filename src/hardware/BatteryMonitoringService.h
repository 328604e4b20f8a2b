#pragma once
// The current battery reading, refreshed while a consumer asks for it: every 15 s, on every
// power-source change, and in a short series of retries after a wake (time estimates are often
// missing right after one). The Battery page and the menu bar each hold a demand flag; the
// refresh runs while either is set.
#include "core/DemandFlags.h"
#include "hardware/BatteryInfo.h"
#include "platform/PowerSourceNotifier.h"
#include "platform/WakeNotifier.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class PeriodicLoop;
class QTimer;

struct BatteryMonitoringTiming {
    std::chrono::milliseconds refreshInterval = std::chrono::seconds(15);
    std::chrono::milliseconds wakeRetryInterval = std::chrono::seconds(5);
    int maxWakeRetries = 6;
};

class BatteryMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    using Reader = std::function<BatteryInfo()>;

    // Takes one reading at once; nothing refreshes until monitoring starts. A missing notifier
    // means the platform has no such notification; the 15 s loop still runs. `wake` is shared
    // with others and must outlive the service.
    explicit BatteryMonitoringService(Reader reader,
                                      std::unique_ptr<PowerSourceNotifier> powerSources = nullptr,
                                      WakeNotifier* wake = nullptr,
                                      BatteryMonitoringTiming timing = {},
                                      QObject* parent = nullptr);
    ~BatteryMonitoringService() override;

    const BatteryInfo& battery() const { return battery_; }

    // Runs the refresh while the page or the tray asks for it and stops it when neither does.
    void updateMonitoring() override;

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return refreshTask_ != nullptr; }
    bool hasPowerSourceNotification() const { return powerSourceActive_; }
    bool hasWakeObserver() const { return wakeObserverActive_; }
    bool isRetryingAfterWake() const { return wakeRetryTask_ != nullptr; }

    // A reading published at once, then a series of retries until a time estimate appears.
    void handleWake();

Q_SIGNALS:
    void batteryChanged();

private:
    void publish(const BatteryInfo& reading);
    void refresh();
    void wakeRetry();
    void cancelWakeRetries();

    Reader reader_;
    std::unique_ptr<PowerSourceNotifier> powerSources_;
    WakeNotifier* wake_;
    BatteryMonitoringTiming timing_;

    BatteryInfo battery_;
    PeriodicLoop* refreshTask_ = nullptr;
    bool powerSourceActive_ = false;
    bool wakeObserverActive_ = false;
    QTimer* wakeRetryTask_ = nullptr;
    int wakeRetryPass_ = 0;
};
