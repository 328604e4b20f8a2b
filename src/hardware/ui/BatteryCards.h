#pragma once
// The Battery page's three cards: charge level and state, condition and capacity, and every
// known value as a row. The live card drives the service's page demand while it is shown.
#include "hardware/BatteryInfo.h"
#include "ui/MonitorCard.h"

#include <QColor>
#include <QWidget>

class BatteryMonitoringService;
class PlatformTexts;
class QVBoxLayout;

namespace BatteryCardTexts {
// "battery.25percent" ... "battery.100percent.bolt".
QString symbolName(const BatteryInfo& b);
QString statusText(const BatteryInfo& b);
QString conditionIcon(const QString& condition);
}  // namespace BatteryCardTexts

// The colour a health condition is drawn in.
QColor batteryHealthColor(BatteryHealthColor color);

// A card that rebuilds its content from the service's reading whenever it changes. Without
// platform texts it uses this platform's own.
class BatteryCard : public QWidget {
    Q_OBJECT
public:
    BatteryCard(const QColor& accent, BatteryMonitoringService* batteryService,
                const PlatformTexts* texts, QWidget* parent = nullptr);

protected:
    // Builds the content for the reading into `layout` (empty on each call).
    virtual void build(const BatteryInfo& reading, QVBoxLayout* layout) = 0;
    // Subclasses call this at the end of their constructor.
    void start();

    QColor accent_;
    BatteryMonitoringService* batteryService_;
    const PlatformTexts* texts_;

private:
    void rebuild();
    QVBoxLayout* content_ = nullptr;
};

// While on screen it holds the battery service's page demand.
class BatteryLiveCard : public MonitorCard {
    Q_OBJECT
public:
    BatteryLiveCard(const QColor& accent, BatteryMonitoringService* batteryService,
                    QWidget* parent = nullptr);

private:
    void rebuild();

    QColor accent_;
    BatteryMonitoringService* batteryService_;
    QVBoxLayout* body_;
};

class BatteryHealthCard : public BatteryCard {
    Q_OBJECT
public:
    BatteryHealthCard(const QColor& accent, BatteryMonitoringService* batteryService,
                      const PlatformTexts* texts, QWidget* parent = nullptr);

protected:
    void build(const BatteryInfo& reading, QVBoxLayout* layout) override;
};

class BatteryDetailsCard : public BatteryCard {
    Q_OBJECT
public:
    BatteryDetailsCard(const QColor& accent, BatteryMonitoringService* batteryService,
                       const PlatformTexts* texts, QWidget* parent = nullptr);

protected:
    void build(const BatteryInfo& reading, QVBoxLayout* layout) override;
};
