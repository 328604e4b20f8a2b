/*
 * Builds the usage history card and keeps it up to date. While the card is on screen a
 * PeriodicLoop calls reload, which asks the usage store for buckets and app totals; the answers
 * come in through setBuckets, setApps and setHealth. These setters return early when nothing
 * differs, otherwise they store the value and call showState, which decides from the fields alone
 * what is visible. The top apps section is not updated in place: rebuildTopApps replaces it when
 * the apps change or a row is toggled.
 */
#include "network/ui/NetworkHistoryCard.h"

#include "core/AppSettings.h"
#include "core/Formatters.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/LiveGraphStyle.h"
#include "network/NetworkMonitoringService.h"
#include "network/ui/HistoryBarGraph.h"
#include "network/ui/TopAppsSection.h"
#include "network/ui/TotalPill.h"
#include "network/ui/UsageGeometry.h"
#include "core/PeriodicLoop.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NetworkHistoryCard::NetworkHistoryCard(const QColor& accent, AppSettings* settings,
                                       NetworkMonitoringService* networkService, QWidget* parent)
    : MonitorCard(QStringLiteral("Usage History"), QStringLiteral("clock.arrow.circlepath"), accent,
                  16, nullptr, parent),
      settings_(settings),
      networkService_(networkService) {
    // The range picker: one segment per range, at its ideal size.
    auto* segments = new QWidget(this);
    segments->setAccessibleName(QStringLiteral("Range"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    picker_ = new QButtonGroup(this);
    picker_->setExclusive(true);
    for (HistoryRange r : HistoryRanges::allCases()) {
        auto* button = new QPushButton(HistoryRanges::rawValue(r), segments);
        button->setCheckable(true);
        button->setChecked(r == range_);
        button->setFont(Fonts::system(11, QFont::Medium));
        button->setFocusPolicy(Qt::NoFocus);
        // The enum value is the button's id, so setRange, rangeButton and the click handler
        // convert between the two with a cast.
        picker_->addButton(button, static_cast<int>(r));
        segmentRow->addWidget(button);
    }
    segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A segmented look: one outlined strip, the chosen segment filled.
    segments->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,200); background: rgba(255,255,255,12);"
        " border: 1px solid rgba(255,255,255,36); padding: 3px 14px; }"
        "QPushButton:checked { color: white; background: rgba(255,255,255,64); }"));
    titleRow()->addWidget(segments);
    // idClicked reports user clicks and stays silent on setChecked, so the check made inside
    // setRange does not call setRange again.
    connect(picker_, &QButtonGroup::idClicked, this,
            [this](int id) { setRange(static_cast<HistoryRange>(id)); });

    recordingOff_ = makeLabel(QStringLiteral("Background recording is off \u2014 history only "
                                             "accumulates while recording is enabled in Settings."),
                              Fonts::caption(), LiveGraphStyle::standardOrange(), this);
    recordingOff_->setWordWrap(true);
    stack()->addWidget(recordingOff_);
    recordingFailed_ =
        makeLabel(QString(), Fonts::caption(), LiveGraphStyle::standardOrange(), this);
    recordingFailed_->setWordWrap(true);
    stack()->addWidget(recordingFailed_);
    readingFailed_ = makeLabel(QString(), Fonts::caption(), LiveGraphStyle::standardOrange(), this);
    readingFailed_->setWordWrap(true);
    stack()->addWidget(readingFailed_);

    empty_ = new EmptyStateView(QStringLiteral("clock.arrow.circlepath"),
                                QStringLiteral("No recorded activity in this range yet."), this);
    stack()->addWidget(empty_);

    // Everything that needs recorded data sits in this one container, so showState can show or
    // hide it with a single call.
    data_ = new QWidget(this);
    auto* dataStack = new QVBoxLayout(data_);
    dataStack->setContentsMargins(0, 0, 0, 0);
    dataStack->setSpacing(16);
    auto* totals = new QHBoxLayout;
    totals->setSpacing(16);
    downloaded_ = new TotalPill(QStringLiteral("Downloaded"), accent, data_);
    uploaded_ = new TotalPill(QStringLiteral("Uploaded"), Palette::withOpacity(accent, 0.7), data_);
    totals->addWidget(downloaded_, 1);
    totals->addWidget(uploaded_, 1);
    dataStack->addLayout(totals);
    graph_ = new HistoryBarGraph({}, accent, data_);
    graph_->setFixedHeight(140);
    dataStack->addWidget(graph_);
    auto* axis = new QHBoxLayout;
    axisStart_ = makeLabel(QString(), LiveGraphStyle::caption2(), Palette::textTertiary(), data_);
    axis->addWidget(axisStart_);
    axis->addStretch(1);
    axis->addWidget(makeLabel(QStringLiteral("Now"), LiveGraphStyle::caption2(),
                              Palette::textTertiary(), data_));
    dataStack->addLayout(axis);
    divider_ = new ItemSeparator(data_);
    dataStack->addWidget(divider_);
    // Holds the section's place below the divider, so that a replacement lands in the same spot of
    // the layout.
    topAppsSlot_ = new QWidget(data_);
    auto* slotLayout = new QVBoxLayout(topAppsSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    dataStack->addWidget(topAppsSlot_);
    stack()->addWidget(data_);

    connect(settings_, &AppSettings::networkRecordingEnabledChanged, this,
            &NetworkHistoryCard::showState);
    // These two calls come last: rebuildTopApps needs the slot with its layout, and showState
    // touches nearly every widget made above.
    rebuildTopApps();
    showState();
}

// Has to run here, while this object is still a NetworkHistoryCard: from the base class destructor
// a virtual call would no longer reach this class's disappeared.
NetworkHistoryCard::~NetworkHistoryCard() { leaveScreen(); }

QAbstractButton* NetworkHistoryCard::rangeButton(HistoryRange range) const {
    return picker_->button(static_cast<int>(range));
}

void NetworkHistoryCard::setRange(HistoryRange range) {
    // After a click the button is checked already; a call from code has to move the check itself,
    // and the exclusive group then releases the old button.
    if (picker_->checkedId() != static_cast<int>(range))
        picker_->button(static_cast<int>(range))->setChecked(true);
    if (range == range_) return;
    range_ = range;
    showState();  // the axis follows the new range before its results arrive
    // Off screen the new range is just remembered; appeared starts the loop that will load it.
    if (isOnScreen()) startReloading();
}

void NetworkHistoryCard::reload() {
    ++reloadCount_;
    // Both loads share this start, so bars and app totals cover the same window. The product needs
    // 64 bits: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
    const QDateTime since = QDateTime::currentDateTimeUtc().addMSecs(
        -static_cast<qint64>(HistoryRanges::windowSeconds(range_) * 1000));
    NetworkUsageStore* store = networkService_->usageStore();
    store->loadBuckets(since, HistoryRanges::bucketSeconds(range_), this,
                       [this](QList<UsageBucket> buckets) { setBuckets(buckets); });
    store->loadTotals(since, this, [this, store](QList<AppUsageTotal> apps) {
        setApps(apps);
        setHealth(store->health());  // the worker noted both loads before this runs
    });
}

// A reload that brings what is shown already changes nothing on screen.
void NetworkHistoryCard::setHealth(const UsageStoreHealth& health) {
    if (health == health_) return;
    health_ = health;
    showState();
}

void NetworkHistoryCard::setBuckets(const QList<UsageBucket>& buckets) {
    if (buckets == buckets_) return;
    buckets_ = buckets;
    showState();
}

void NetworkHistoryCard::setApps(const QList<AppUsageTotal>& apps) {
    // The shortened list is what gets compared and kept, so a change among apps that did not make
    // the list rebuilds nothing.
    QList<AppUsageTotal> top = HistoryGeometry::topApps(apps, appLimit);
    if (top == apps_) return;
    apps_ = std::move(top);
    rebuildTopApps();
    showState();
}

void NetworkHistoryCard::toggleExpanded(const QString& id) {
    // remove returns true when the id was in the set, which closes an open row; otherwise the id
    // is inserted and the row opens. Ids are not dropped when their app leaves the list, so an app
    // that returns is still open.
    if (!expanded_.remove(id)) expanded_.insert(id);
    rebuildTopApps();
}

uint64_t NetworkHistoryCard::totalIn() const { return HistoryGeometry::totalIn(buckets_); }
uint64_t NetworkHistoryCard::totalOut() const { return HistoryGeometry::totalOut(buckets_); }
bool NetworkHistoryCard::hasData() const { return HistoryGeometry::hasData(buckets_); }

void NetworkHistoryCard::appeared() { startReloading(); }

// Does nothing without a loop, which lets startReloading call it unconditionally. The loop is
// cancelled first because deleteLater acts only once control is back in the event loop, and the
// cleared pointer makes a second call harmless.
void NetworkHistoryCard::disappeared() {
    if (!reloadTask_) return;
    reloadTask_->cancel();
    reloadTask_->deleteLater();
    reloadTask_ = nullptr;
}

void NetworkHistoryCard::startReloading() {
    // Ending the old loop first keeps a single one alive, however often the range changes.
    disappeared();
    reloadTask_ = new PeriodicLoop(
        std::chrono::seconds(reloadSeconds), [this] { reload(); }, this);
    reloadTask_->start();
}

void NetworkHistoryCard::showState() {
    const bool recording = settings_->networkRecordingEnabled();
    recordingOff_->setVisible(!recording);
    // An error shows only while recording is on, so this caption and the one above it are not
    // visible together.
    recordingFailed_->setVisible(recording && !health_.recordingError.isEmpty());
    recordingFailed_->setText(
        QStringLiteral(
            "Recording failed: %1. The last %2 minutes are kept in memory and written once the "
            "database accepts writes again.")
            .arg(health_.recordingError)
            .arg(NetworkUsageStore::Options{}.backlogMinutes));
    // An unreadable history is no empty one.
    const bool unreadable = !health_.readingError.isEmpty();
    readingFailed_->setVisible(unreadable);
    readingFailed_->setText(
        QStringLiteral("The usage history could not be read: %1.").arg(health_.readingError));
    // Three outcomes exclude each other: a read error shows its text alone, a readable history
    // without data shows the placeholder, and one with data shows the container. Buckets kept from
    // an earlier load stay hidden while a read error stands.
    const bool data = hasData() && !unreadable;
    empty_->setVisible(!data && !unreadable);
    data_->setVisible(data);
    downloaded_->setValue(formatBytes(static_cast<double>(totalIn())));
    uploaded_->setValue(formatBytes(static_cast<double>(totalOut())));
    graph_->setBuckets(buckets_);
    // The label names the start of the first bucket held, not the start of the requested window,
    // and stays blank without buckets.
    axisStart_->setText(buckets_.isEmpty()
                            ? QString()
                            : HistoryRanges::formatAxisDate(range_, buckets_.first().start));
    // Divider and slot go together, so no line is left above an empty space.
    divider_->setVisible(!apps_.isEmpty());
    topAppsSlot_->setVisible(!apps_.isEmpty());
}

void NetworkHistoryCard::rebuildTopApps() {
    // The old section may be handling the click that got us here, so it goes later.
    if (topApps_) {
        // Deletion waits for the event loop, so without hiding it the old section could still show
        // next to the new one.
        topApps_->hide();
        topApps_->deleteLater();
    }
    topApps_ = new TopAppsSection(apps_, expanded_, accent(), topAppsSlot_);
    connect(topApps_, &TopAppsSection::rowClicked, this, &NetworkHistoryCard::toggleExpanded);
    topAppsSlot_->layout()->addWidget(topApps_);
}
