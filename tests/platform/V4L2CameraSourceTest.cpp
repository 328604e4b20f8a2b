/*
 * Checks how V4L2CameraSource combines two inputs: a directory tree with device entries, and the
 * answers of a V4L2NodeAccess, played here by FakeNodes. cameras() lists the capture nodes and
 * streamingCameraIDs() gives the ids of those in use. The source owns the fake, so tests that
 * change its answers or read its counter reach it through the raw pointer in Rig. The last test
 * runs on the real machine instead and checks only that the two results agree.
 */
#include "platform/linux/V4L2CameraSource.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <map>

namespace {

// Answers the ioctls of fixture nodes by their file name (video0, video1, ...).
class FakeNodes : public V4L2NodeAccess {
public:
    // Both maps are keyed by bare file name. A name missing from info answers nullopt, like a node
    // that can't be opened, and one missing from ownership answers unknown.
    std::map<QString, std::optional<V4L2NodeInfo>> info;
    std::map<QString, Ownership> ownership;
    // Counts unanswered queries too, so it shows how often the source asked.
    int queries = 0;

    std::optional<V4L2NodeInfo> query(const QString& nodePath) override {
        ++queries;
        // Takes the part after the last slash, so /any/root/dev/video0 finds video0 wherever the
        // tree lies.
        auto it = info.find(nodePath.section(QLatin1Char('/'), -1));
        return it == info.end() ? std::nullopt : it->second;
    }
    Ownership streamOwnership(const QString& nodePath) override {
        auto it = ownership.find(nodePath.section(QLatin1Char('/'), -1));
        return it == ownership.end() ? Ownership::unknown : it->second;
    }
};

V4L2NodeInfo capture(const char* card, std::vector<CameraFormat> formats) {
    return {true, QString::fromUtf8(card), QStringLiteral("uvcvideo"),
            QStringLiteral("usb-0000:00:14.0"), std::move(formats)};
}
// The leading false, where capture() has true, marks a node that delivers no video and so must
// stay off the list.
V4L2NodeInfo metadata() {
    return {false, QStringLiteral("meta"), QStringLiteral("uvcvideo"), {}, {}};
}

// nodes points into the object that source owns, so it is valid only while source lives.
struct Rig {
    FakeNodes* nodes;
    std::unique_ptr<V4L2CameraSource> source;
};

// Two cameras: the built-in one on a fixed port, a webcam on a removable one; each has a
// metadata node beside its capture node.
Rig twoCameras() {
    auto nodes = std::make_unique<FakeNodes>();
    nodes->info[QStringLiteral("video0")] =
        capture("Integrated Camera: Integrated C", {{1280, 720, {30}}});
    nodes->info[QStringLiteral("video1")] = metadata();
    nodes->info[QStringLiteral("video2")] = capture("C270 HD WEBCAM", {{640, 480, {30, 15}}});
    nodes->info[QStringLiteral("video3")] = metadata();
    // Taken before the move, which leaves the unique_ptr null.
    FakeNodes* raw = nodes.get();
    return {raw, std::make_unique<V4L2CameraSource>(
                     TestSupport::fixture(QStringLiteral("cameras/two")), std::move(nodes), 777)};
}

}  // namespace

TEST(V4L2CameraSource, listsCaptureNodesWithMakerAndKind) {
    Rig s = twoCameras();
    const auto cams = s.source->cameras();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0].uniqueID, QStringLiteral("/dev/video0"));
    EXPECT_EQ(cams[0].name, QStringLiteral("Integrated Camera: Integrated C"));
    // Maker, model and kind are not among the fake's answers for this node, so they have to come
    // from the tree. The second camera shows that a maker may be missing, which gives an empty
    // string.
    EXPECT_EQ(cams[0].manufacturer, QStringLiteral("Chicony Electronics Co.,Ltd."));
    EXPECT_EQ(cams[0].modelID, QStringLiteral("04f2:b6dd"));
    EXPECT_EQ(cams[0].kind, CameraKind::builtInWideAngle);
    ASSERT_EQ(cams[0].formats.size(), 1u);
    EXPECT_EQ(cams[0].formats[0].width, 1280);

    EXPECT_EQ(cams[1].uniqueID, QStringLiteral("/dev/video2"));
    EXPECT_EQ(cams[1].manufacturer, QString());
    EXPECT_EQ(cams[1].kind, CameraKind::external);
}

TEST(V4L2CameraSource, capabilitiesAreReadOnlyWhenTheDeviceSetChanges) {
    Rig s = twoCameras();
    s.source->cameras();
    s.source->streamingCameraIDs();
    s.source->cameras();
    // One read asks all four nodes, the two metadata ones included, hence 4 queries for 2 cameras.
    // The two later calls find the same device set and add none.
    EXPECT_EQ(s.source->capabilityReads(), 1);
    EXPECT_EQ(s.nodes->queries, 4);
}

TEST(V4L2CameraSource, unpluggingACameraReadsTheCapabilitiesAgain) {
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    // The test deletes a node, so it works on a copy. Links are copied as links instead of being
    // followed.
    fs::copy(TestSupport::fixture(QStringLiteral("cameras/two")).toStdString(),
             dir.path().toStdString(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto nodes = std::make_unique<FakeNodes>();
    // video1 and video3 have no answer here and still must not be counted as cameras.
    nodes->info[QStringLiteral("video0")] = capture("Integrated", {});
    nodes->info[QStringLiteral("video2")] = capture("Webcam", {});
    V4L2CameraSource source(dir.path(), std::move(nodes), 777);
    ASSERT_EQ(source.cameras().size(), 2u);
    fs::remove((dir.path() + QStringLiteral("/dev/video2")).toStdString());
    EXPECT_EQ(source.cameras().size(), 1u);
    // One read for the first device set and one after the node vanished: removing its file under
    // dev is enough to be noticed.
    EXPECT_EQ(source.capabilityReads(), 2);
}

TEST(V4L2CameraSource, streamingFromOwnershipAndFromOtherProcessesOpenNodes) {
    Rig s = twoCameras();
    using O = V4L2NodeAccess::Ownership;
    s.nodes->ownership[QStringLiteral("video0")] = O::busy;
    s.nodes->ownership[QStringLiteral("video2")] = O::free;
    // A definite answer outranks the tree: video2 is held by another process there, yet free keeps
    // it out of the result.
    EXPECT_EQ(s.source->streamingCameraIDs(), QSet<QString>{QStringLiteral("/dev/video0")});

    // Nodes this user cannot open: another process holding /dev/video2 counts, our own
    // process (777, which holds /dev/video0) never does.
    s.nodes->ownership.clear();
    EXPECT_EQ(s.source->streamingCameraIDs(), QSet<QString>{QStringLiteral("/dev/video2")});
}

TEST(V4L2CameraSource, nodesThatCannotBeOpenedAreListedFromSysfsByIndex) {
    auto nodes = std::make_unique<FakeNodes>();  // answers nothing
    V4L2CameraSource source(TestSupport::fixture(QStringLiteral("cameras/two")), std::move(nodes),
                            777);
    const auto cams = source.cameras();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0].name, QStringLiteral("Integrated Camera: Integrated C"));
    // The name and the id can be had without opening the node, but the formats can't, so they stay
    // empty.
    EXPECT_TRUE(cams[0].formats.empty());
    EXPECT_EQ(cams[1].uniqueID, QStringLiteral("/dev/video2"));
}

TEST(V4L2CameraSource, noVideoDevicesGiveNoCameras) {
    V4L2CameraSource source(TestSupport::fixture(QStringLiteral("cameras/none")),
                            std::make_unique<FakeNodes>());
    EXPECT_TRUE(source.cameras().empty());
    EXPECT_TRUE(source.streamingCameraIDs().isEmpty());
}

TEST(V4L2CameraSource, realMachineScanNeverFails) {
    V4L2CameraSource source;  // this machine: any number of cameras, all tolerated
    const auto cams = source.cameras();
    const QSet<QString> streaming = source.streamingCameraIDs();
    for (const QString& id : streaming) {
        bool listed = false;
        // The ids must be a subset of the listed cameras; no camera, or none streaming, passes as
        // well.
        for (const auto& c : cams) listed = listed || c.uniqueID == id;
        EXPECT_TRUE(listed) << id.toStdString();
    }
}
