/*
 * Shows the monitor's current rates, its history as a graph and the totals of the session. The
 * constructor builds the widgets and connects the monitor's two signals: throughputChanged leads
 * to showFigures, historyChanged to showHistory. Rates pass through a CountingValue whose callback
 * writes the tile's text, while the session totals are set directly.
 */
#include "network/ui/NetworkLiveUsageCard.h"

#include "core/Formatters.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "network/NetworkMonitoringService.h"
#include "network/ui/NetworkUsageGraph.h"
#include "network/ui/TotalPill.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

NetworkLiveUsageCard::NetworkLiveUsageCard(const QColor& accent,
                                           NetworkMonitoringService* networkService,
                                           QWidget* parent)
    : MonitorCard(QStringLiteral("Live Network Usage"), QStringLiteral("chart.line.uptrend.xyaxis"),
                  accent, 16, networkService, parent),
      networkService_(networkService) {
    const QColor faded = Palette::withOpacity(accent, 0.7);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    download_ =
        new NetworkRateTile(QStringLiteral("arrow.down"), QStringLiteral("Download"), accent, this);
    upload_ =
        new NetworkRateTile(QStringLiteral("arrow.up"), QStringLiteral("Upload"), faded, this);
    tiles->addWidget(download_, 1);
    tiles->addWidget(upload_, 1);
    stack()->addLayout(tiles);

    NetworkMonitor* m = networkService_->monitor();
    graph_ = new NetworkUsageGraph(m->history(), accent, this);
    graph_->setFixedHeight(160);
    stack()->addWidget(graph_);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(16);
    sessionDown_ = new TotalPill(QStringLiteral("Session \u2193"), accent, this);
    sessionUp_ = new TotalPill(QStringLiteral("Session \u2191"), faded, this);
    pills->addWidget(sessionDown_, 1);
    pills->addWidget(sessionUp_, 1);
    stack()->addLayout(pills);

    // Rate texts keep two or three figures: a hundredth of the rate is below what they show.
    downloadCount_ = new CountingValue(
        download_, [this](double rate) { download_->setValue(rateText(rate)); }, 0.01, true);
    uploadCount_ = new CountingValue(
        upload_, [this](double rate) { upload_->setValue(rateText(rate)); }, 0.01, true);
    connect(m, &NetworkMonitor::throughputChanged, this, &NetworkLiveUsageCard::showFigures);
    connect(m, &NetworkMonitor::historyChanged, this, &NetworkLiveUsageCard::showHistory);
    // The first fill is done by hand, so the card does not wait for the next signal to show
    // values. Both counters must exist by now, since showFigures uses them.
    showFigures();
    showHistory();
}

QString NetworkLiveUsageCard::rateText(double bytes) {
    return formatBytes(bytes) + QStringLiteral("/s");
}

void NetworkLiveUsageCard::showFigures() {
    const NetworkThroughput& t = networkService_->monitor()->throughput();
    // Only the target is handed over here; the tile's text is written by the callback the counter
    // was given in the constructor.
    downloadCount_->setTarget(t.downloadRate);
    uploadCount_->setTarget(t.uploadRate);
    sessionDown_->setValue(formatBytes(static_cast<double>(t.sessionDownload)));
    sessionUp_->setValue(formatBytes(static_cast<double>(t.sessionUpload)));
}

void NetworkLiveUsageCard::showHistory() {
    // The whole history is passed on every change. The graph compares it with the samples it holds
    // and decides itself whether to animate, repaint or leave the picture as it is.
    graph_->setSamples(networkService_->monitor()->history());
}
