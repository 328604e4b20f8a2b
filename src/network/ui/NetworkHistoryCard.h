#pragma once
// The Network page's recorded-usage card: totals, bar graph and top applications of the chosen
// range, reloaded from the usage store on appearance, every 15 s and at each range change.
#include "ui/MonitorCard.h"
#include "network/NetworkUsageStore.h"
#include "network/UsageDatabase.h"
#include "network/ui/HistoryRange.h"

#include <QSet>

class AppSettings;
class EmptyStateView;
class HistoryBarGraph;
class NetworkMonitoringService;
class PeriodicLoop;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class TopAppsSection;
class TotalPill;

class NetworkHistoryCard : public MonitorCard {
    Q_OBJECT
public:
    static constexpr int appLimit = 10;
    static constexpr int reloadSeconds = 15;

    NetworkHistoryCard(const QColor& accent, AppSettings* settings,
                       NetworkMonitoringService* networkService, QWidget* parent = nullptr);
    ~NetworkHistoryCard() override;

    HistoryRange range() const { return range_; }
    // Picking another range reloads at once (while on screen).
    void setRange(HistoryRange range);
    const QList<UsageBucket>& buckets() const { return buckets_; }
    const QList<AppUsageTotal>& apps() const { return apps_; }
    const QSet<QString>& expanded() const { return expanded_; }

    void reload();
    void setBuckets(const QList<UsageBucket>& buckets);
    void setApps(const QList<AppUsageTotal>& apps);
    // What the store last said about its writes and reads; a failure shows instead of an
    // empty history.
    void setHealth(const UsageStoreHealth& health);
    void toggleExpanded(const QString& id);

    uint64_t totalIn() const;
    uint64_t totalOut() const;
    bool hasData() const;

    // For tests and the page: the pieces on screen.
    QLabel* recordingOffCaption() const { return recordingOff_; }
    QLabel* recordingFailedCaption() const { return recordingFailed_; }
    QLabel* readingFailedText() const { return readingFailed_; }
    EmptyStateView* emptyState() const { return empty_; }
    QWidget* dataView() const { return data_; }
    TopAppsSection* topApps() const { return topApps_; }
    QAbstractButton* rangeButton(HistoryRange range) const;
    int reloadCount() const { return reloadCount_; }

protected:
    void appeared() override;
    void disappeared() override;

private:
    void startReloading();
    void showState();
    void rebuildTopApps();

    AppSettings* settings_;
    NetworkMonitoringService* networkService_;
    HistoryRange range_ = HistoryRange::day;
    QList<UsageBucket> buckets_;
    QList<AppUsageTotal> apps_;
    QSet<QString> expanded_;
    UsageStoreHealth health_;
    PeriodicLoop* reloadTask_ = nullptr;
    int reloadCount_ = 0;

    QButtonGroup* picker_;
    QLabel* recordingOff_;
    QLabel* recordingFailed_;
    QLabel* readingFailed_;
    EmptyStateView* empty_;
    QWidget* data_;
    TotalPill* downloaded_;
    TotalPill* uploaded_;
    HistoryBarGraph* graph_;
    QLabel* axisStart_;
    QWidget* divider_;
    QWidget* topAppsSlot_;
    TopAppsSection* topApps_ = nullptr;
};
