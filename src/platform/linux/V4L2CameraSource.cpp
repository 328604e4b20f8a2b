/*
 * Finds cameras by listing the video4linux nodes in sysfs and asking each through V4L2 ioctls what
 * it can capture. cameras() and streamingCameraIDs() both start from current(), which reads
 * capabilities again only when the set of nodes changes. Stream state is not cached: each call
 * asks every camera's node, and falls back to scanning /proc for open handles when a node cannot
 * be asked. File paths are built under root_, while camera IDs stay plain /dev names.
 */
#include "platform/linux/V4L2CameraSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/videodev2.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Drivers are trusted to end their enumerations; these bounds only stop a broken one.
constexpr unsigned kMaxEnumeration = 512;

// Repeats calls interrupted by a signal. On other failures errno is left for the caller;
// streamOwnership() depends on it to see EBUSY.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Owns one descriptor for the length of a query. get() is negative when the open failed, and
// copying is disabled so that the descriptor is closed once.
class Fd {
public:
    explicit Fd(const QString& path) {
        const QByteArray p = QFile::encodeName(path);
        fd_ = ::open(p.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Read-only is tried only when permission for writing is missing; other errors would not
        // be cured by it.
        if (fd_ < 0 && errno == EACCES)
            fd_ = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The text may fill its whole array without a terminator, so the search for the end is bounded by
// the array size.
QString fixedText(const __u8* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return QString::fromUtf8(text, static_cast<int>(::strnlen(text, size))).trimmed();
}

// The capture buffer type the node offers, or 0 when it is not a capture node.
__u32 captureType(const v4l2_capability& cap) {
    // device_caps describes this node alone, while capabilities covers the whole device. Without
    // the distinction a camera's metadata node would pass as a capture node.
    const __u32 caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (caps & V4L2_CAP_VIDEO_CAPTURE) return V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) return V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    return 0;
}

// Turns seconds per frame into frames per second: 1/30 gives 30, 1001/30000 gives about 29.97. A
// zero numerator gives 0 instead of a division by zero.
double rate(const v4l2_fract& interval) {
    return interval.numerator == 0 ? 0.0
                                   : double(interval.denominator) / double(interval.numerator);
}

// Counts the index up until the driver refuses it. The list is empty when the driver cannot
// enumerate intervals.
std::vector<double> frameRates(int fd, __u32 pixelFormat, __u32 width, __u32 height) {
    std::vector<double> rates;
    for (__u32 i = 0; i < kMaxEnumeration; ++i) {
        v4l2_frmivalenum ival{};
        ival.index = i;
        ival.pixel_format = pixelFormat;
        ival.width = width;
        ival.height = height;
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            rates.push_back(rate(ival.discrete));
        } else {  // stepwise or continuous: the shortest interval is the highest rate
            rates.push_back(rate(ival.stepwise.min));
            break;
        }
    }
    return rates;
}

// Yields one entry per pair of pixel format and size, so two pixel formats with three sizes each
// give six entries, and the same size can appear twice.
std::vector<CameraFormat> formats(int fd, __u32 type) {
    std::vector<CameraFormat> result;
    for (__u32 f = 0; f < kMaxEnumeration; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = type;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        for (__u32 s = 0; s < kMaxEnumeration; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            __u32 w, h;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                w = size.discrete.width;
                h = size.discrete.height;
            } else {
                // A stepwise or continuous range is represented by its largest size alone, and the
                // loop ends after that one entry.
                w = size.stepwise.max_width;
                h = size.stepwise.max_height;
            }
            result.push_back({int(w), int(h), frameRates(fd, desc.pixelformat, w, h)});
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    if (result.empty()) {
        // Drivers without size enumeration still tell their current format.
        v4l2_format current{};
        current.type = type;
        if (xioctl(fd, VIDIOC_G_FMT, &current) == 0) {
            // Both layouts share one union, so the member to read must follow the buffer type.
            const bool mplane = type == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
            const __u32 w = mplane ? current.fmt.pix_mp.width : current.fmt.pix.width;
            const __u32 h = mplane ? current.fmt.pix_mp.height : current.fmt.pix.height;
            // A zero size is no usable format. The rates stay empty here because only the size was
            // asked for.
            if (w > 0 && h > 0) result.push_back({int(w), int(h), {}});
        }
    }
    return result;
}

// Gives an empty string for a file that cannot be opened, and trims the newline sysfs puts after a
// value.
QString readText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

}  // namespace

// An absent result means the node could not be asked, which differs from an answer with isCapture
// false; current() treats the two differently.
std::optional<V4L2NodeInfo> V4L2Ioctls::query(const QString& nodePath) {
    Fd fd(nodePath);
    if (fd.get() < 0) return std::nullopt;
    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) return std::nullopt;
    V4L2NodeInfo info;
    info.card = fixedText(cap.card, sizeof cap.card);
    info.driver = fixedText(cap.driver, sizeof cap.driver);
    info.busInfo = fixedText(cap.bus_info, sizeof cap.bus_info);
    const __u32 type = captureType(cap);
    info.isCapture = type != 0;
    if (info.isCapture) info.formats = formats(fd.get(), type);
    return info;
}

// Returns unknown when the node cannot be opened or queried, which sends streamingCameraIDs() to
// its /proc scan.
V4L2NodeAccess::Ownership V4L2Ioctls::streamOwnership(const QString& nodePath) {
    Fd fd(nodePath);
    if (fd.get() < 0) return Ownership::unknown;
    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) return Ownership::unknown;
    const __u32 type = captureType(cap);
    if (type == 0) return Ownership::free;
    // Asking for no buffers frees ours (we hold none) and fails with EBUSY while another file
    // handle owns the queue.
    for (__u32 memory :
         {__u32(V4L2_MEMORY_MMAP), __u32(V4L2_MEMORY_USERPTR), __u32(V4L2_MEMORY_DMABUF)}) {
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = type;
        req.memory = memory;
        // A driver refuses memory types it does not support, so the next one is tried on errors
        // other than EBUSY. The first clear answer ends the loop.
        if (xioctl(fd.get(), VIDIOC_REQBUFS, &req) == 0) return Ownership::free;
        if (errno == EBUSY) return Ownership::busy;
    }
    return Ownership::free;
}

V4L2CameraSource::V4L2CameraSource(QString root, std::unique_ptr<V4L2NodeAccess> access,
                                   qint64 ownPid)
    : root_(std::move(root)),
      access_(std::move(access)),
      ownPid_(ownPid < 0 ? ::getpid() : ownPid) {
    // Drops one trailing slash so path() does not double it; a root of "/" is kept and handled
    // there.
    if (root_.endsWith(QLatin1Char('/')) && root_.size() > 1) root_.chop(1);
}

// Takes a path without a leading slash: "proc" becomes "/proc" under "/", and "/tmp/x/proc" under
// "/tmp/x".
QString V4L2CameraSource::path(const QString& relative) const {
    return root_ == QLatin1String("/") ? QLatin1Char('/') + relative
                                       : root_ + QLatin1Char('/') + relative;
}

std::vector<V4L2CameraSource::Node> V4L2CameraSource::listNodes() const {
    std::vector<Node> nodes;
    const QString classDir = path(QStringLiteral("sys/class/video4linux"));
    const QStringList names = QDir(classDir).entryList(
        {QStringLiteral("video*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // A sysfs entry without its device file cannot be opened, so it is left out.
        if (!QFileInfo::exists(path(QStringLiteral("dev/") + name))) continue;
        const QString dir = classDir + QLatin1Char('/') + name;
        Node node;
        node.name = name;
        node.devNumber = readText(dir + QStringLiteral("/dev"));
        // Resolves the link to the real device directory, because describe() climbs its parents.
        // Empty when the link is missing.
        node.sysDevice = QFileInfo(dir + QStringLiteral("/device")).canonicalFilePath();
        bool ok = false;
        node.index = readText(dir + QStringLiteral("/index")).toInt(&ok);
        // A node without a readable index counts as index 0, so current() keeps it if it cannot be
        // queried.
        if (!ok) node.index = 0;
        nodes.push_back(node);
    }
    // video2 before video10
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return nodes;
}

// The returned reference points at the cache, whose contents are replaced when a later call finds
// other nodes.
const std::vector<CameraDescription>& V4L2CameraSource::current() {
    const std::vector<Node> nodes = listNodes();
    QString key;
    // Names and device numbers together identify the set, for example "video0=81:0;video1=81:1;".
    for (const Node& n : nodes) key += n.name + QLatin1Char('=') + n.devNumber + QLatin1Char(';');
    if (cacheValid_ && key == cacheKey_) return cache_;

    ++capabilityReads_;
    cache_.clear();
    for (const Node& node : nodes) {
        const std::optional<V4L2NodeInfo> info =
            access_->query(path(QStringLiteral("dev/") + node.name));
        // A node that answered is judged by its capabilities. One that did not is kept only with
        // index 0, so a camera without access is still listed, though without formats.
        if (info ? !info->isCapture : node.index != 0) continue;  // metadata and output nodes
        cache_.push_back(describe(node, info));
    }
    cacheKey_ = key;
    cacheValid_ = true;
    return cache_;
}

CameraDescription V4L2CameraSource::describe(const Node& node,
                                             const std::optional<V4L2NodeInfo>& info) const {
    CameraDescription d;
    // Leaves out root_, so the ID can be compared with the link targets found by
    // nodesOpenElsewhere().
    d.uniqueID = QStringLiteral("/dev/") + node.name;
    d.name = info && !info->card.isEmpty()
                 ? info->card
                 : readText(path(QStringLiteral("sys/class/video4linux/") + node.name +
                                 QStringLiteral("/name")));
    if (d.name.isEmpty()) d.name = node.name;
    if (info) d.formats = info->formats;

    // The USB device is the first ancestor that carries a vendor id.
    const QString sysRoot = QFileInfo(path(QStringLiteral("sys"))).canonicalFilePath();
    QString usb;
    for (QString dir = node.sysDevice;
         !sysRoot.isEmpty() && dir.startsWith(sysRoot + QLatin1Char('/'));
         dir = QFileInfo(dir).path()) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            usb = dir;
            break;
        }
    }
    if (!usb.isEmpty()) {
        d.manufacturer = readText(usb + QStringLiteral("/manufacturer"));
        d.modelID = readText(usb + QStringLiteral("/idVendor")) + QLatin1Char(':') +
                    readText(usb + QStringLiteral("/idProduct"));
        const QString removable = readText(usb + QStringLiteral("/removable"));
        // The kernel's text decides the kind; a missing file or any other value, such as
        // "unknown", gives other.
        d.kind = removable == QLatin1String("fixed")       ? CameraKind::builtInWideAngle
                 : removable == QLatin1String("removable") ? CameraKind::external
                                                           : CameraKind::other;
    } else {
        // Without a USB ancestor the driver name stands in for the model, and a platform device
        // path counts as built in.
        d.modelID = info ? info->driver : QString();
        d.kind = node.sysDevice.contains(QLatin1String("/devices/platform/"))
                     ? CameraKind::builtInWideAngle
                     : CameraKind::other;
    }
    return d;
}

std::vector<CameraDescription> V4L2CameraSource::cameras() { return current(); }

QSet<QString> V4L2CameraSource::streamingCameraIDs() {
    QSet<QString> result;
    std::optional<QSet<QString>> openElsewhere;  // read only when some node cannot be asked
    for (const CameraDescription& camera : current()) {
        // Drops the leading slash, so "/dev/video0" becomes "dev/video0" as path() expects.
        const QString node = path(camera.uniqueID.mid(1));
        switch (access_->streamOwnership(node)) {
            case V4L2NodeAccess::Ownership::busy:
                result.insert(camera.uniqueID);
                break;
            case V4L2NodeAccess::Ownership::free:
                break;
            case V4L2NodeAccess::Ownership::unknown:
                // The scan runs at most once per call, however many nodes are unknown.
                if (!openElsewhere) openElsewhere = nodesOpenElsewhere();
                if (openElsewhere->contains(camera.uniqueID)) result.insert(camera.uniqueID);
                break;
        }
    }
    return result;
}

// Collects the video nodes held open by other processes from their /proc fd links. A process whose
// fd directory cannot be listed adds nothing.
QSet<QString> V4L2CameraSource::nodesOpenElsewhere() const {
    QSet<QString> nodes;
    const QString proc = path(QStringLiteral("proc"));
    const QStringList pids = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pidText : pids) {
        bool ok = false;
        const qint64 pid = pidText.toLongLong(&ok);
        // Skips entries that are not process numbers, such as "self", and this process's own
        // handles.
        if (!ok || pid == ownPid_) continue;
        const QString fdDir = proc + QLatin1Char('/') + pidText + QStringLiteral("/fd");
        const QStringList fds =
            QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char target[256];
            const QByteArray link = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
            // readlink() adds no terminator, so the text is built from the returned length.
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0) continue;
            const QString text = QFile::decodeName(QByteArray(target, int(n)));
            if (text.startsWith(QLatin1String("/dev/video"))) nodes.insert(text);
        }
    }
    return nodes;
}
