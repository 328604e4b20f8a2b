#pragma once
// Cameras from Video4Linux: the capture nodes under /dev/video* (metadata nodes are not
// cameras), described by their ioctls and by their USB parent in sysfs. Every path is taken
// under `root`, so tests point it at a fixture tree.
#include "platform/CameraSource.h"

#include <QString>

#include <memory>
#include <optional>

// What one device node says of itself through its ioctls.
struct V4L2NodeInfo {
    bool isCapture = false;
    QString card;
    QString driver;
    QString busInfo;
    std::vector<CameraFormat> formats;
};

// The ioctl side of a device node; tests replace it, since fixture files answer no ioctl.
class V4L2NodeAccess {
public:
    enum class Ownership { free, busy, unknown };

    virtual ~V4L2NodeAccess() = default;
    // Capabilities and formats; absent when the node cannot be opened or is no V4L2 node.
    virtual std::optional<V4L2NodeInfo> query(const QString& nodePath) = 0;
    // Whether another file handle owns the node's buffers (streams); unknown when the node
    // cannot be opened by this user.
    virtual Ownership streamOwnership(const QString& nodePath) = 0;
};

// The real ioctls: VIDIOC_QUERYCAP, the ENUM_FMT / ENUM_FRAMESIZES / ENUM_FRAMEINTERVALS walk,
// and VIDIOC_REQBUFS with count 0 (EBUSY: another owner streams).
class V4L2Ioctls : public V4L2NodeAccess {
public:
    std::optional<V4L2NodeInfo> query(const QString& nodePath) override;
    Ownership streamOwnership(const QString& nodePath) override;
};

class V4L2CameraSource : public CameraSource {
public:
    explicit V4L2CameraSource(
        QString root = QStringLiteral("/"),
        std::unique_ptr<V4L2NodeAccess> access = std::make_unique<V4L2Ioctls>(),
        qint64 ownPid = -1);

    std::vector<CameraDescription> cameras() override;
    QSet<QString> streamingCameraIDs() override;

    // How many times the capabilities have been read (they are cached per device set).
    int capabilityReads() const { return capabilityReads_; }

private:
    struct Node {
        QString name;       // video0
        QString devNumber;  // major:minor, from sysfs
        QString sysDevice;  // the node's parent device in sysfs, resolved
        int index = 0;      // the node's index within its device
    };
    std::vector<Node> listNodes() const;
    const std::vector<CameraDescription>& current();
    CameraDescription describe(const Node& node, const std::optional<V4L2NodeInfo>& info) const;
    QSet<QString> nodesOpenElsewhere() const;
    QString path(const QString& relative) const;

    QString root_;
    std::unique_ptr<V4L2NodeAccess> access_;
    qint64 ownPid_;
    QString cacheKey_;
    bool cacheValid_ = false;
    std::vector<CameraDescription> cache_;
    int capabilityReads_ = 0;
};
