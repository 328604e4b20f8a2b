/*
 * Builds the battery and camera cards on real services with fixed data and reads the outcome from
 * the widgets: label texts, headline, symbol and colour. Showing a live card raises the page
 * demand, which starts the service's work; hiding or deleting the card drops it again. The cards
 * get plain pointers to their services, so each test creates the service first and lets it outlive
 * the cards. Some texts are checked through the BatteryCardTexts functions without any widget.
 */
#include "platform/linux/LinuxPlatformTexts.h"
#include "ui/Palette.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/ui/BatteryCards.h"
#include "hardware/ui/CameraCards.h"
#include "hardware/ui/CardParts.h"
#include "support/TestSupport.h"

#include <QLabel>

#include "support/BatteryReadings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gathers labels at any depth and hidden ones as well, so a card can be checked without being
// shown. Empty labels are left out.
QStringList texts(const QWidget* w) {
    QStringList all;
    for (const QLabel* label : w->findChildren<QLabel*>())
        if (!label->text().isEmpty()) all << label->text();
    return all;
}

// Keeps no count of scans, unlike the fake in the camera service's own tests; it only hands out
// the current fields, which a test may change between polls.
class FixedCameras : public CameraSource {
public:
    std::vector<CameraDescription> list;
    QSet<QString> streaming;
    std::vector<CameraDescription> cameras() override { return list; }
    QSet<QString> streamingCameraIDs() override { return streaming; }
};

CameraDescription cam(const char* id, const char* maker, std::vector<CameraFormat> formats) {
    CameraDescription d;
    d.uniqueID = QString::fromLatin1(id);
    // The last character of the identifier tells the cameras apart, so "/dev/video2" is named "Cam
    // 2".
    d.name = QStringLiteral("Cam ") + d.uniqueID.right(1);
    d.manufacturer = QString::fromLatin1(maker);
    d.kind = CameraKind::external;
    d.formats = std::move(formats);
    return d;
}

// The function holds its own copy of the reading and returns it on each call. As the service reads
// once when it is built, cards created afterwards have their data from the start.
std::unique_ptr<BatteryMonitoringService> batteryWith(const BatteryInfo& reading) {
    return std::make_unique<BatteryMonitoringService>([reading] { return reading; });
}

}  // namespace

TEST(CameraCards, liveCardFollowsTheStreamingCount) {
    auto source = std::make_unique<FixedCameras>();
    // The service takes over the source in the next line, so this pointer is the only way left to
    // change the cameras.
    FixedCameras* cams = source.get();
    CameraMonitoringService service(std::move(source), std::chrono::milliseconds(20));
    CameraLiveCard live(Palette::teal(), &service);
    CameraDevicesCard list(Palette::teal(), &service);
    // Nothing has been scanned yet, so both cards must show their empty state from construction
    // alone.
    EXPECT_EQ(live.headlineText(), QStringLiteral("Idle"));
    EXPECT_EQ(live.shownStatusText(), QStringLiteral("No cameras detected"));
    EXPECT_EQ(live.symbol()->symbol(), QStringLiteral("camera"));
    EXPECT_TRUE(texts(&list).contains(QStringLiteral("No cameras detected")));

    cams->list = {cam("/dev/video0", "Chicony", {{1920, 1080, {30}}}), cam("/dev/video2", "", {})};
    live.show();  // coming on screen starts polling with an immediate scan
    EXPECT_TRUE(service.pageActive());
    // No waiting is needed, because the scan ran within show() and the cards have already taken up
    // its result.
    EXPECT_EQ(live.shownStatusText(), QStringLiteral("No camera in use"));
    EXPECT_FALSE(texts(&list).contains(QStringLiteral("In Use")));
    const QStringList rows = texts(&list);
    EXPECT_TRUE(rows.contains(QStringLiteral("1920 \u00D7 1080")));
    EXPECT_TRUE(rows.contains(QStringLiteral("30 fps")));
    EXPECT_EQ(rows.count(QStringLiteral("Manufacturer")), 1);  // the empty maker has no line
    // The second camera has no formats, so it gets no resolution line either.
    EXPECT_EQ(rows.count(QStringLiteral("Max Resolution")), 1);

    // Only the source changes here; the card has to learn of it from the next poll, 20 ms apart.
    cams->streaming = {QStringLiteral("/dev/video2")};
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.activeCount() == 1; }));
    EXPECT_EQ(live.headlineText(), QStringLiteral("In Use"));
    EXPECT_EQ(live.shownStatusText(), QStringLiteral("1 camera streaming"));
    EXPECT_EQ(live.symbol()->symbol(), QStringLiteral("camera.fill"));
    EXPECT_EQ(live.symbol()->color(), Palette::green());
    EXPECT_TRUE(live.symbol()->isPulsing());
    // Just the streaming camera's row carries the mark, not the other one.
    EXPECT_EQ(texts(&list).count(QStringLiteral("In Use")), 1);

    cams->streaming << QStringLiteral("/dev/video0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return service.activeCount() == 2; }));
    EXPECT_EQ(live.shownStatusText(), QStringLiteral("2 cameras streaming"));

    live.hide();
    EXPECT_FALSE(service.pageActive());
    EXPECT_FALSE(service.isPolling());
}

TEST(CameraCards, destroyingTheShownCardStopsPolling) {
    CameraMonitoringService service(std::make_unique<FixedCameras>());
    // Created on the heap so that it can be deleted while it is still on screen.
    auto* card = new CameraLiveCard(Palette::teal(), &service);
    card->show();
    EXPECT_TRUE(service.isPolling());
    // There is no hide() before this, so destruction has to drop the demand as well. Otherwise the
    // service would go on polling for a card that no longer exists.
    delete card;
    EXPECT_FALSE(service.pageActive());
    EXPECT_FALSE(service.isPolling());
}

TEST(BatteryCards, levelSymbolAndStatusLine) {
    using namespace BatteryCardTexts;
    BatteryInfo b = laptopBatteryReading();
    // The pairs sit on the edges of the steps: 24 still has the lowest symbol and 25 the next, 74
    // has the third and 75 the full one. A negative level is outside the steps and also gets the
    // full symbol.
    const std::pair<int, const char*> levels[] = {
        {24, "battery.25percent"},  {25, "battery.50percent"},   {74, "battery.75percent"},
        {75, "battery.100percent"}, {100, "battery.100percent"}, {-3, "battery.100percent"}};
    for (auto [p, symbol] : levels) {
        b.percentage = p;
        EXPECT_EQ(symbolName(b), QLatin1String(symbol)) << p;
    }
    EXPECT_EQ(statusText(b), QStringLiteral("On Battery \u00B7 3h 20m remaining"));
    b.isCharging = true;
    EXPECT_EQ(symbolName(b), QStringLiteral("battery.100percent.bolt"));
    // No time to full is known yet, so the line ends after the word; setting 83 minutes below adds
    // "Full in 1h 23m".
    EXPECT_EQ(statusText(b), QStringLiteral("Charging"));
    b.timeToFullChargeMinutes = 83;
    EXPECT_EQ(statusText(b), QStringLiteral("Charging \u00B7 Full in 1h 23m"));
    b.isCharging = false;
    b.isFullyCharged = true;
    EXPECT_EQ(statusText(b), QStringLiteral("Fully Charged"));
    b.isFullyCharged = false;
    // An estimate of -1 counts as none, so the line falls back to the power source. When that is
    // missing too, it reads "On Battery".
    b.timeRemainingMinutes = -1;
    b.powerSource = QStringLiteral("AC Power");
    EXPECT_EQ(statusText(b), QStringLiteral("AC Power"));
    b.powerSource.reset();
    EXPECT_EQ(statusText(b), QStringLiteral("On Battery"));

    EXPECT_EQ(conditionIcon(QStringLiteral("Normal")), QStringLiteral("checkmark.seal.fill"));
    EXPECT_EQ(conditionIcon(QStringLiteral("Fair")),
              QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(conditionIcon(QStringLiteral("Permanent Battery Failure")),
              QStringLiteral("xmark.seal.fill"));
    EXPECT_EQ(conditionIcon(QStringLiteral("Unknown")), QStringLiteral("questionmark.circle.fill"));
}

TEST(BatteryCards, laptopReading) {
    auto service = batteryWith(laptopBatteryReading());
    BatteryHealthCard health(Palette::yellow(), service.get(), nullptr);
    BatteryDetailsCard details(Palette::yellow(), service.get(), nullptr);
    const QStringList h = texts(&health);
    EXPECT_TRUE(h.contains(QStringLiteral("Normal")));
    // 4000 of 5000 mAh is 80 percent, and the card shows both the percentage and the two
    // capacities.
    EXPECT_TRUE(h.contains(QStringLiteral("Maximum capacity 80% of original")));
    EXPECT_TRUE(h.contains(QStringLiteral("4000 / 5000 mAh")));
    EXPECT_TRUE(h.contains(QStringLiteral("312 cycles")));
    // This heading appears although no platform texts were passed in, so the card can do without
    // them.
    EXPECT_TRUE(h.contains(QStringLiteral("System Health")));
    const QStringList d = texts(&details);
    for (const char* expected :
         {"Battery Power", "80%", "312", "4000 / 5000 mAh", "3h 20m", "-1200 mA", "11800 mV"})
        EXPECT_TRUE(d.contains(QString::fromUtf8(expected))) << expected;
    // The reading is of a battery in use with no time to full, and a missing value leaves out its
    // row and not just the figure.
    EXPECT_FALSE(d.contains(QStringLiteral("Time to Full Charge")));
}

TEST(BatteryCards, desktopReadings) {
    auto empty = batteryWith(BatteryInfo{});
    // All three cards share one empty reading, yet each has its own wording for the missing
    // battery.
    BatteryLiveCard live(Palette::yellow(), empty.get());
    BatteryHealthCard health(Palette::yellow(), empty.get(), nullptr);
    BatteryDetailsCard details(Palette::yellow(), empty.get(), nullptr);
    EXPECT_TRUE(texts(&live).contains(QStringLiteral("No battery detected")));
    EXPECT_TRUE(texts(&health).contains(QStringLiteral("Battery health unavailable")));
    EXPECT_TRUE(texts(&details).contains(QStringLiteral("No battery information available")));

    auto ac = batteryWith(BatteryInfo::acOnly());
    BatteryLiveCard acLive(Palette::yellow(), ac.get());
    // Declared before the card that receives its address, so it is destroyed after that card.
    const LinuxPlatformTexts platform;
    BatteryDetailsCard acDetails(Palette::yellow(), ac.get(), &platform);
    EXPECT_TRUE(texts(&acLive).contains(QStringLiteral("On AC power \u2014 no battery detected")));
    EXPECT_TRUE(texts(&acDetails)
                    .contains(QStringLiteral(
                        "This computer is connected to AC power and has no internal battery.")));
}

TEST(BatteryCards, liveCardHoldsThePageDemandWhileShown) {
    auto service = batteryWith(laptopBatteryReading());
    // Takes away the menu bar's demand, since either flag keeps monitoring alive and the checks
    // below must depend on the card alone.
    service->setMenuBarActive(false);
    auto* live = new BatteryLiveCard(Palette::yellow(), service.get());
    EXPECT_FALSE(service->isMonitoring());
    live->show();
    EXPECT_TRUE(service->pageActive());
    EXPECT_TRUE(service->isMonitoring());
    live->hide();
    EXPECT_FALSE(service->isMonitoring());
    live->show();
    // Deleted while shown for the second time, so both ways of leaving the screen, hiding and
    // destruction, are seen to stop the monitoring.
    delete live;
    EXPECT_FALSE(service->pageActive());
    EXPECT_FALSE(service->isMonitoring());
}
