/*
 * Keeps the latest battery reading and signals when a new one differs from it. The loop, the
 * power-source notifier and the wake retries all end in refresh(), which reads and hands the
 * result to publish(). updateMonitoring() switches between startMonitoring() and stopMonitoring()
 * according to the demand flags, and a non-null refreshTask_ is the mark that monitoring runs.
 */
#include "hardware/BatteryMonitoringService.h"

#include "core/PeriodicLoop.h"
#include "platform/PowerSourceNotifier.h"
#include "platform/WakeNotifier.h"

#include <QTimer>

// The first reading is taken in the initializer list, so reader_ must stay declared before
// battery_, and the reader must not be empty or the call throws.
BatteryMonitoringService::BatteryMonitoringService(
    Reader reader, std::unique_ptr<PowerSourceNotifier> powerSources, WakeNotifier* wake,
    BatteryMonitoringTiming timing, QObject* parent)
    : DemandFlags(parent),
      reader_(std::move(reader)),
      powerSources_(std::move(powerSources)),
      wake_(wake),
      timing_(timing),
      battery_(reader_()) {
    if (powerSources_)
        connect(powerSources_.get(), &PowerSourceNotifier::changed, this,
                [this] { QTimer::singleShot(0, this, &BatteryMonitoringService::refresh); });
    if (wake_)
        connect(wake_, &WakeNotifier::didWake, this,
                [this] { QTimer::singleShot(0, this, &BatteryMonitoringService::handleWake); });
}

BatteryMonitoringService::~BatteryMonitoringService() {
    // The notifiers must not call back into a service that is going away.
    if (powerSources_) powerSources_->stop();
    if (wakeObserverActive_) wake_->stop();
}

void BatteryMonitoringService::updateMonitoring() {
    if (pageActive() || menuBarActive())
        startMonitoring();
    else
        stopMonitoring();
}

void BatteryMonitoringService::publish(const BatteryInfo& reading) {
    if (reading == battery_) return;
    battery_ = reading;
    Q_EMIT batteryChanged();
}

void BatteryMonitoringService::refresh() { publish(reader_()); }

void BatteryMonitoringService::startMonitoring() {
    // The second consumer's flag leads here again while the loop already runs; without this check
    // a second loop would start.
    if (refreshTask_) return;
    refresh();

    // The loop's own first run would repeat the reading just taken; it begins with the sleep.
    auto first = std::make_shared<bool>(true);
    refreshTask_ = new PeriodicLoop(
        timing_.refreshInterval,
        [this, first] {
            if (*first) {
                *first = false;
                return;
            }
            refresh();
        },
        this);
    refreshTask_->start();

    // The results are kept so that a stop is sent only to a notifier that did start; the wake
    // notifier is shared with others.
    powerSourceActive_ = powerSources_ && powerSources_->start();
    wakeObserverActive_ = wake_ && wake_->start();
}

void BatteryMonitoringService::stopMonitoring() {
    if (refreshTask_) {
        refreshTask_->cancel();
        // Deletion is deferred because a listener to batteryChanged() may stop monitoring from
        // inside the loop's own run, and the loop still checks its state after the work returns.
        refreshTask_->deleteLater();
        refreshTask_ = nullptr;
        // A stop cuts the loop's sleep short, and the cut-short pass still takes its reading.
        QTimer::singleShot(0, this, &BatteryMonitoringService::refresh);
    }
    cancelWakeRetries();
    if (wakeObserverActive_) {
        wake_->stop();
        wakeObserverActive_ = false;
    }
    if (powerSourceActive_) {
        powerSources_->stop();
        powerSourceActive_ = false;
    }
}

void BatteryMonitoringService::handleWake() {
    refresh();
    // A second wake during a series replaces the old timer and counts from zero again. With the
    // default timing the retries come 5 to 30 seconds after the wake.
    cancelWakeRetries();
    wakeRetryPass_ = 0;
    wakeRetryTask_ = new QTimer(this);
    wakeRetryTask_->setTimerType(Qt::PreciseTimer);
    wakeRetryTask_->setInterval(timing_.wakeRetryInterval);
    connect(wakeRetryTask_, &QTimer::timeout, this, &BatteryMonitoringService::wakeRetry);
    wakeRetryTask_->start();
}

void BatteryMonitoringService::wakeRetry() {
    refresh();
    ++wakeRetryPass_;
    if (battery_.compactTimeText() || wakeRetryPass_ >= timing_.maxWakeRetries) cancelWakeRetries();
}

void BatteryMonitoringService::cancelWakeRetries() {
    if (!wakeRetryTask_) return;
    wakeRetryTask_->stop();
    // wakeRetry() gets here from this timer's own timeout signal, so the timer cannot be deleted
    // on the spot.
    wakeRetryTask_->deleteLater();
    wakeRetryTask_ = nullptr;
}
