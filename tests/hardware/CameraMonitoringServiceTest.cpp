/*
 * Checks how the camera service joins the list of cameras with the set of streaming identifiers,
 * and how demand from a page starts and stops its polling. FakeCameras supplies both parts and
 * counts the scans, so a test can change the source and wait for the next poll to notice. The
 * labels, the largest resolution and the fastest rate come from static functions and are tested
 * without a service.
 */
#include "hardware/CameraMonitoringService.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The fields are read anew on each call, so a change made through Rig::source shows up at the next
// scan.
class FakeCameras : public CameraSource {
public:
    std::vector<CameraDescription> list;
    QSet<QString> streaming;
    int scans = 0;

    std::vector<CameraDescription> cameras() override { return list; }
    QSet<QString> streamingCameraIDs() override {
        // Only this call is counted, so the tests take one request for the streaming set as one
        // scan.
        ++scans;
        return streaming;
    }
};

// Formats are left out by default, which gives a camera with neither a resolution nor a frame rate
// to show.
CameraDescription camera(const char* id, CameraKind kind, std::vector<CameraFormat> formats = {}) {
    CameraDescription d;
    d.uniqueID = QString::fromLatin1(id);
    d.name = QStringLiteral("Cam ") + d.uniqueID;
    d.manufacturer = QStringLiteral("Maker");
    d.kind = kind;
    d.formats = std::move(formats);
    return d;
}

struct Rig {
    // The service owns the source; this pointer is for changing it from the test and must not be
    // used once the service is gone.
    FakeCameras* source;
    std::unique_ptr<CameraMonitoringService> service;
};

Rig make(std::chrono::milliseconds interval = 40ms) {
    auto source = std::make_unique<FakeCameras>();
    // Fetched before the move, after which source is empty.
    FakeCameras* raw = source.get();
    return {raw, std::make_unique<CameraMonitoringService>(std::move(source), interval)};
}

}  // namespace

TEST(CameraMonitoringService, scanJoinsTheListWithTheStreamingSet) {
    Rig s = make();
    s.source->list = {camera("/dev/video0", CameraKind::builtInWideAngle, {{1280, 720, {30}}}),
                      camera("/dev/video2", CameraKind::external)};
    // The second identifier is a prefix of both cameras, so a comparison by prefix would wrongly
    // mark the first one as in use.
    s.source->streaming = {QStringLiteral("/dev/video2"), QStringLiteral("/dev/video")};
    const QVector<CameraDevice> devices = s.service->scanDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].typeDescription, QStringLiteral("Built-in"));
    EXPECT_EQ(devices[0].maxResolution, QStringLiteral("1280 \u00D7 720"));
    EXPECT_EQ(devices[0].maxFrameRate, 30);
    EXPECT_FALSE(devices[0].isInUse);
    EXPECT_EQ(devices[1].typeDescription, QStringLiteral("External (USB)"));
    EXPECT_FALSE(devices[1].maxResolution.has_value());
    EXPECT_FALSE(devices[1].maxFrameRate.has_value());
    EXPECT_TRUE(devices[1].isInUse);  // whole identifiers only: "/dev/video" matches nothing
}

TEST(CameraMonitoringService, kindLabels) {
    EXPECT_EQ(CameraMonitoringService::typeDescription(CameraKind::builtInWideAngle),
              QStringLiteral("Built-in"));
    EXPECT_EQ(CameraMonitoringService::typeDescription(CameraKind::external),
              QStringLiteral("External (USB)"));
    EXPECT_EQ(CameraMonitoringService::typeDescription(CameraKind::continuity),
              QStringLiteral("Continuity Camera"));
    EXPECT_EQ(CameraMonitoringService::typeDescription(CameraKind::deskView),
              QStringLiteral("Desk View"));
    EXPECT_EQ(CameraMonitoringService::typeDescription(CameraKind::other),
              QStringLiteral("Camera"));
}

TEST(CameraMonitoringService, largestFormatAndFastestRate) {
    using S = CameraMonitoringService;
    // Size is judged by area, not by position: 1920 by 1080 stands in the middle of the list and
    // still wins.
    EXPECT_EQ(S::maxResolution({{640, 480, {}}, {1920, 1080, {}}, {1280, 720, {}}}),
              QStringLiteral("1920 \u00D7 1080"));
    // Equal areas: the first listed wins.
    EXPECT_EQ(S::maxResolution({{1080, 1920, {}}, {1920, 1080, {}}}),
              QStringLiteral("1080 \u00D7 1920"));
    // A negative side makes the area negative, here -10, and the result is empty as it is for no
    // formats at all.
    EXPECT_EQ(S::maxResolution({{-1, 10, {}}}), std::nullopt);
    EXPECT_EQ(S::maxResolution({}), std::nullopt);

    // The rates of all formats are compared together, so the 30 of the second format beats the
    // 29.97 of the first.
    EXPECT_EQ(S::maxFrameRate({{640, 480, {29.97}}, {1280, 720, {30, 15}}}), 30);
    EXPECT_EQ(S::maxFrameRate({{640, 480, {29.5}}}), 30);  // halves away from zero
    // A rate of 0 counts as no rate, just like an empty list.
    EXPECT_EQ(S::maxFrameRate({{640, 480, {0}}}), std::nullopt);
    EXPECT_EQ(S::maxFrameRate({{640, 480, {}}}), std::nullopt);
}

TEST(CameraMonitoringService, pollsWhilePageActiveAndStopsAfterwards) {
    Rig s = make();
    s.source->list = {camera("/dev/video0", CameraKind::other)};
    int devices = 0;
    QObject::connect(s.service.get(), &CameraMonitoringService::devicesChanged,
                     [&devices] { ++devices; });

    s.service->demand(DemandFlags::Consumer::page, false);  // idle: nothing happens
    EXPECT_EQ(s.source->scans, 0);

    s.service->demand(DemandFlags::Consumer::page, true);
    s.service->demand(DemandFlags::Consumer::page, true);  // one loop, one immediate scan
    // The first scan happens inside demand() itself, so its result can be checked without waiting.
    // Repeating the demand neither scans again nor starts a second loop.
    EXPECT_EQ(s.source->scans, 1);
    EXPECT_EQ(s.service->devices().size(), 1);
    EXPECT_TRUE(s.service->isPolling());

    // A camera that starts streaming shows as in use at the next poll.
    s.source->streaming = {QStringLiteral("/dev/video0")};
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.service->activeCount() == 1; }, 2s));
    EXPECT_GE(s.source->scans, 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.source->scans >= 4; }, 2s));

    s.service->demand(DemandFlags::Consumer::page, false);
    EXPECT_FALSE(s.service->isPolling());
    TestSupport::spin(20ms);  // the stop's own last scan
    // Noted only after the short spin, since the last scan would otherwise be mistaken for
    // continued polling.
    const int afterStop = s.source->scans;
    // Five intervals of 40 ms, long enough for a loop that was still running to scan again.
    TestSupport::spin(200ms);
    EXPECT_EQ(s.source->scans, afterStop);
    EXPECT_EQ(s.service->devices().size(), 1);  // the last list stays

    // Returning shows the kept list and refreshes it at once.
    s.service->demand(DemandFlags::Consumer::page, true);
    EXPECT_EQ(s.source->scans, afterStop + 1);
    // The list itself changes only twice, when the camera appears and when it starts streaming.
    // Four or more signals therefore mean that scans with an unchanged result are announced too.
    EXPECT_GE(devices, 4);
}

TEST(CameraMonitoringService, withoutSourceThereAreNoCameras) {
    // Built without a source, the service must still accept demand being raised and dropped, and
    // simply report an empty list.
    CameraMonitoringService service;
    service.demand(DemandFlags::Consumer::page, true);
    EXPECT_TRUE(service.devices().isEmpty());
    EXPECT_EQ(service.activeCount(), 0);
    service.demand(DemandFlags::Consumer::page, false);
}
