#pragma once
// The Network page's live card: download and upload rates, the graph of the last 60 ticks
// and the session totals. While on screen it sets the network service's pageActive.
#include "ui/MonitorCard.h"

class CountingValue;
class NetworkMonitoringService;
class NetworkRateTile;
class NetworkUsageGraph;
class TotalPill;

class NetworkLiveUsageCard : public MonitorCard {
    Q_OBJECT
public:
    NetworkLiveUsageCard(const QColor& accent, NetworkMonitoringService* networkService,
                         QWidget* parent = nullptr);
    // "1.2 MB/s"
    static QString rateText(double bytes);

    NetworkRateTile* downloadTile() const { return download_; }
    NetworkRateTile* uploadTile() const { return upload_; }
    NetworkUsageGraph* graph() const { return graph_; }
    TotalPill* sessionDownloadPill() const { return sessionDown_; }
    TotalPill* sessionUploadPill() const { return sessionUp_; }

private:
    // The figures follow the monitor's value, the graph its history: one repaint each per sample.
    void showFigures();
    void showHistory();

    NetworkMonitoringService* networkService_;
    NetworkRateTile* download_;
    NetworkRateTile* upload_;
    // The rates count to each new value along the kit's spring.
    CountingValue* downloadCount_;
    CountingValue* uploadCount_;
    NetworkUsageGraph* graph_;
    TotalPill* sessionDown_;
    TotalPill* sessionUp_;
};
