/*
 * Describes the machine's hardware and operating system by parsing kernel and system files below
 * root_, so a directory tree other than "/" can be read the same way as the live system. File
 * paths are built by path(), and text comes in through readAll() or readLine() before each method
 * picks out its value. What cannot be read comes back as an absent optional, an empty list, zero
 * or a default. The uname and sysconf fallbacks describe the running kernel, so they are used only
 * when root_ is "/"; processorCount() and interfaceAddresses() ask the running system whatever the
 * root. Results are not cached: each call reads its sources again.
 */
#include "platform/linux/LinuxHardwareSource.h"

#include "platform/linux/ProcFile.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Gives the bytes untrimmed, so callers that compare or display the text must strip the trailing
// newline themselves, as readLine() does.
std::optional<QByteArray> readAll(const QString& file) {
    auto text = procfs::readFile(QFile::encodeName(file).toStdString());
    if (!text) return std::nullopt;
    return QByteArray::fromStdString(*text);
}

// Turns blank text into an absent value, so that callers can chain fallbacks on absence alone and
// need no separate test for an empty string.
std::optional<QString> nonEmpty(QString text) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Passes an absent input through, so it can wrap readLine() directly. Text that is not entirely a
// number is absent too, not zero.
std::optional<std::uint64_t> toUInt64(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    // Base 0 takes the base from the prefix: "0x10" gives 16, "2400000" is decimal, and a leading
    // 0 means octal.
    const auto v = text->toULongLong(&ok, 0);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

// Counts the CPUs in a kernel list such as "0-3,8-11".
std::optional<int> countCpuList(const QString& list) {
    // For "0-3,8-11" the ranges add 3 - 0 + 1 = 4 and 11 - 8 + 1 = 4, so the count is 8.
    int count = 0;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.trimmed().split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int a = ends.value(0).toInt(&ok1);
        // A part without a dash, such as "5", is a range that ends where it starts and adds one;
        // ok2 starts out true for that case.
        const int b = ends.size() > 1 ? ends[1].toInt(&ok2) : a;
        // One malformed or reversed range voids the whole list, since a partial count would look
        // like a real one; logicalCpuCount() then falls back to cpuinfo.
        if (!ok1 || !ok2 || b < a) return std::nullopt;
        count += b - a + 1;
    }
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

// Undoes the escapes of kernel-written names: `marker` then `digits` digits in `base`, such as
// "\040" (octal) in /proc/self/mountinfo or "\x20" (hex) in /dev/disk/by-label.
QString unescape(const QString& text, QByteArrayView marker, int digits, int base) {
    // Works on UTF-8 bytes, not characters: a non-ASCII letter may be escaped byte by byte
    // ("\xc3\xa9" is "é"), and the bytes must be put together again before they are decoded.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    const qsizetype width = marker.size() + digits;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // The width check comes first because sliced() requires the range to lie inside the data;
        // a marker cut off at the end is copied as it stands.
        if (i + width <= in.size() && QByteArrayView(in).sliced(i, marker.size()) == marker) {
            bool ok = false;
            const int v = in.mid(i + marker.size(), digits).toInt(&ok, base);
            if (ok) {
                out.append(char(v));
                // The loop's own ++i supplies the last step of the width. Decoded bytes go
                // straight to the output and are not scanned again, so "\134040" becomes the
                // literal text "\040" and not a space.
                i += width - 1;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

QString unescapeMount(const QString& field) { return unescape(field, "\\", 3, 8); }
QString unescapeLabel(const QString& name) { return unescape(name, "\\x", 2, 16); }

// Takes the value part of a shell-style assignment, as in os-release. Backslash escapes are undone
// only between matching quotes; an unquoted value is returned trimmed but otherwise unchanged.
QString unquote(QString v) {
    v = v.trimmed();
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front()) {
        v = v.mid(1, v.size() - 2);
        QString out;
        for (qsizetype i = 0; i < v.size(); ++i) {
            // Skips the backslash and then copies the character after it, whatever it is, so an
            // escaped quote or backslash loses only its escape. A backslash at the very end has
            // nothing to escape and is kept.
            if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) ++i;
            out.append(v[i]);
        }
        return out;
    }
    return v;
}

// "8086  Intel Corporation" / "\t46a6  Alder Lake-P GT2": vendor and device names from pci.ids.
std::pair<QString, QString> pciNames(const QByteArray& ids, const QString& vendor,
                                     const QString& device) {
    // Either name may stay empty: both when the vendor is not listed, only the device name when
    // the vendor is known but the device is not. The ids must be four lower-case hex digits
    // without "0x", as the list writes them.
    QString vendorName, deviceName;
    const QByteArray v = vendor.toLatin1(), d = device.toLatin1();
    bool inVendor = false;
    for (const QByteArray& line : ids.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line[0] != '\t') {
            // Device lines are indented below their vendor, so the next unindented line ends the
            // vendor's block. Reading on could match the same device id under another vendor.
            if (inVendor) break;
            if (line.startsWith(v) && line.size() > 4 && line[4] == ' ') {
                inVendor = true;
                vendorName = QString::fromUtf8(line.mid(4)).trimmed();
            }
            continue;
        }
        // A second tab marks a subsystem line, which belongs to the device above it and must not
        // be taken for a device. With one tab, the id fills positions 1 to 4 and the name follows
        // from 5.
        if (inVendor && line.size() > 5 && line[1] != '\t' && line.mid(1, 4) == d) {
            deviceName = QString::fromUtf8(line.mid(5)).trimmed();
            break;
        }
    }
    return {vendorName, deviceName};
}

}  // namespace

// Trailing slashes are dropped but a lone "/" is kept, because other methods compare root_ with
// exactly "/" to decide whether the running system may be asked.
LinuxHardwareSource::LinuxHardwareSource(QString root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.endsWith(QLatin1Char('/'))) root_.chop(1);
}

// Leading slashes of the argument are dropped, so absolute mount points and device names also land
// below the root: with root "/tmp/tree", "/home" gives "/tmp/tree/home". An empty argument gives
// the root itself, which rootVolumeCapacity() relies on.
QString LinuxHardwareSource::path(const QString& relative) const {
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
    if (root_ == QLatin1String("/")) return QLatin1Char('/') + rel;
    return rel.isEmpty() ? root_ : root_ + QLatin1Char('/') + rel;
}

// Only the first line counts, trimmed; a blank first line is treated like an unreadable file.
std::optional<QString> LinuxHardwareSource::readLine(const QString& relative) const {
    const auto bytes = readAll(path(relative));
    if (!bytes) return std::nullopt;
    return nonEmpty(QString::fromUtf8(bytes->split('\n').value(0)));
}

std::optional<QString> LinuxHardwareSource::modelIdentifier() const {
    return readLine(QStringLiteral("sys/class/dmi/id/product_name"));
}

std::optional<QString> LinuxHardwareSource::machineArchitecture() const {
    if (auto arch = readLine(QStringLiteral("proc/sys/kernel/arch"))) return arch;
    // uname describes the running kernel, which says nothing about a tree rooted elsewhere, so the
    // answer stays absent there.
    if (root_ != QLatin1String("/")) return std::nullopt;
    struct utsname u {};
    if (::uname(&u) != 0) return std::nullopt;
    return nonEmpty(QString::fromUtf8(u.machine));
}

std::optional<QByteArray> LinuxHardwareSource::platformProperty(const QString& key) const {
    // The firmware's DMI table holds what the platform entry holds elsewhere; serial numbers and
    // the UUID are readable by root only and then stay absent.
    static const QHash<QString, QString> files = {
        {QStringLiteral("board-id"), QStringLiteral("board_name")},
        {QStringLiteral("IOPlatformUUID"), QStringLiteral("product_uuid")},
        {QStringLiteral("IOPlatformSerialNumber"), QStringLiteral("product_serial")},
        {QStringLiteral("model-number"), QStringLiteral("product_sku")},
    };
    // Keys outside the table are absent without any file being touched.
    const auto it = files.constFind(key);
    if (it == files.cend()) return std::nullopt;
    return readAll(path(QStringLiteral("sys/class/dmi/id/") + *it));
}

std::optional<QString> LinuxHardwareSource::cpuBrand() const {
    const auto bytes = readAll(path(QStringLiteral("proc/cpuinfo")));
    if (!bytes) return std::nullopt;
    for (const QByteArray& line : bytes->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArray key = line.left(colon).trimmed();
        // The comparison is exact and case-sensitive: x86 kernels also write a "model" line that
        // holds only a number, and it must not match. The first matching line decides, even when
        // its value is blank.
        if (key == "model name" || key == "Model")
            return nonEmpty(QString::fromUtf8(line.mid(colon + 1)));
    }
    return std::nullopt;
}

std::optional<int> LinuxHardwareSource::logicalCpuCount() const {
    // The online list is preferred; a missing or malformed one leads to counting the "processor"
    // entries of cpuinfo instead.
    if (const auto online = readLine(QStringLiteral("sys/devices/system/cpu/online")))
        if (const auto n = countCpuList(*online)) return n;
    const auto bytes = readAll(path(QStringLiteral("proc/cpuinfo")));
    if (!bytes) return std::nullopt;
    int n = 0;
    for (const QByteArray& line : bytes->split('\n'))
        if (line.startsWith("processor") && line.contains(':')) ++n;
    return n > 0 ? std::optional<int>(n) : std::nullopt;
}

std::optional<int> LinuxHardwareSource::physicalCoreCount() const {
    const QDir dir(path(QStringLiteral("sys/devices/system/cpu")));
    // The directory also holds entries such as "cpufreq" and "cpuidle", which are not processors.
    static const QRegularExpression cpuName(QStringLiteral("^cpu[0-9]+$"));
    QSet<QString> cores;
    for (const QString& cpu : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!cpuName.match(cpu).hasMatch()) continue;
        const QString topo =
            QStringLiteral("sys/devices/system/cpu/") + cpu + QStringLiteral("/topology/");
        const auto package = readLine(topo + QStringLiteral("physical_package_id"));
        const auto core = readLine(topo + QStringLiteral("core_id"));
        // Core ids are unique only within a package, so the package is part of the key. Two
        // hardware threads of one core both give "0:3" and count once, while core 3 of a second
        // package gives "1:3" and counts separately.
        if (package && core) cores.insert(*package + QLatin1Char(':') + *core);
    }
    // An empty set means that no processor stated its topology; this is reported as unknown, not
    // as zero cores.
    return cores.isEmpty() ? std::nullopt : std::optional<int>(int(cores.size()));
}

std::optional<std::uint64_t> LinuxHardwareSource::nominalCpuFrequencyHz() const {
    const QString dir = QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/");
    // The base frequency is tried first because the maximum includes turbo; not every cpufreq
    // driver offers it.
    auto khz = toUInt64(readLine(dir + QStringLiteral("base_frequency")));
    if (!khz) khz = toUInt64(readLine(dir + QStringLiteral("cpuinfo_max_freq")));
    // cpufreq states kHz: 2400000 becomes 2400000000 Hz.
    if (khz && *khz > 0) return *khz * 1000;
    // Without cpufreq (virtual machines, some older kernels) the kernel still states each
    // processor's clock in /proc/cpuinfo; the first one's stands for all.
    const auto bytes = readAll(path(QStringLiteral("proc/cpuinfo")));
    if (!bytes) return std::nullopt;
    for (const QByteArray& line : bytes->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "cpu MHz") continue;
        bool ok = false;
        const double mhz = line.mid(colon + 1).trimmed().toDouble(&ok);
        // Written as !(mhz > 0) so that a NaN is refused along with zero and negative values.
        if (!ok || !(mhz > 0)) return std::nullopt;
        return std::uint64_t(std::llround(mhz * 1e6));
    }
    return std::nullopt;
}

std::uint64_t LinuxHardwareSource::physicalMemoryBytes() const {
    if (const auto bytes = readAll(path(QStringLiteral("proc/meminfo")))) {
        for (const QByteArray& line : bytes->split('\n')) {
            if (!line.startsWith("MemTotal:")) continue;
            bool ok = false;
            // The line reads like "MemTotal:   16384 kB": after the nine characters of the label,
            // the first word is the number, and 16384 × 1024 gives 16777216 bytes.
            const auto kb = line.mid(9).trimmed().split(' ').value(0).toULongLong(&ok);
            if (ok) return kb * 1024;
        }
    }
    if (root_ != QLatin1String("/")) return 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

int LinuxHardwareSource::processorCount() const {
    // hardware_concurrency() may return 0 when the count is not known, so callers get at least 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

QMap<QString, QString> LinuxHardwareSource::osRelease() const {
    auto bytes = readAll(path(QStringLiteral("etc/os-release")));
    // The copy in /etc takes precedence; the one in /usr/lib is read only when the first cannot
    // be, and the two are not merged.
    if (!bytes) bytes = readAll(path(QStringLiteral("usr/lib/os-release")));
    QMap<QString, QString> map;
    if (!bytes) return map;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A position of 0 would mean an empty key and -1 no assignment at all; both are skipped.
        // When a key is repeated, the last line wins.
        if (line.startsWith(QLatin1Char('#')) || eq <= 0) continue;
        map.insert(line.left(eq), unquote(line.mid(eq + 1)));
    }
    return map;
}

HardwareSource::OsVersion LinuxHardwareSource::osVersion() const {
    const auto release = osRelease();
    OsVersion v;
    v.name = release.value(QStringLiteral("NAME"), QStringLiteral("Linux"));
    v.version =
        refinedVersion(release.value(QStringLiteral("VERSION_ID")),
                       readAll(path(QStringLiteral("etc/debian_version"))).value_or(QByteArray()));
    v.description = release.value(QStringLiteral("PRETTY_NAME"));
    // Without a PRETTY_NAME the description is put together from name and version; trimming
    // removes the joining space when VERSION is missing.
    if (v.description.isEmpty())
        v.description =
            (v.name + QLatin1Char(' ') + release.value(QStringLiteral("VERSION"))).trimmed();
    return v;
}

QString LinuxHardwareSource::refinedVersion(const QString& versionId,
                                            const QByteArray& pointRelease) {
    // os-release gives only the major release on Debian ("12"); its point release ("12.11")
    // is in debian_version. Testing and derived systems write a code name there ("trixie/sid"),
    // which refines nothing.
    const QString point = QString::fromUtf8(pointRelease).trimmed();
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    // The dot is part of the prefix, so "1" is not refined to "12.11". The empty check matters
    // because a release without VERSION_ID would otherwise accept a text that starts with a dot as
    // far as this first test goes.
    if (!versionId.isEmpty() && point.startsWith(versionId + QLatin1Char('.')) &&
        dotted.match(point).hasMatch())
        return point;
    return versionId;
}

std::optional<QString> LinuxHardwareSource::osBuildNumber() const {
    return nonEmpty(osRelease().value(QStringLiteral("BUILD_ID")));
}

std::optional<QString> LinuxHardwareSource::computerName() const {
    if (const auto bytes = readAll(path(QStringLiteral("etc/machine-info")))) {
        for (const QByteArray& raw : bytes->split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            // The prefix is 16 characters long. A blank pretty name does not end the search, so
            // the kernel's host name can still answer.
            if (line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
                if (auto name = nonEmpty(unquote(line.mid(16)))) return name;
        }
    }
    return readLine(QStringLiteral("proc/sys/kernel/hostname"));
}

std::optional<QString> LinuxHardwareSource::kernelRelease() const {
    if (auto release = readLine(QStringLiteral("proc/sys/kernel/osrelease"))) return release;
    if (root_ != QLatin1String("/")) return std::nullopt;
    struct utsname u {};
    if (::uname(&u) != 0) return std::nullopt;
    return nonEmpty(QString::fromUtf8(u.release));
}

std::optional<HardwareSource::Capacity> LinuxHardwareSource::rootVolumeCapacity() const {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(path(QString())).constData(), &s) != 0) return std::nullopt;
    // The same conversion serves mountedVolumes(), so the root volume shows the same sizes in both
    // places.
    const VolumeCapacity df = StatvfsVolumeCapacityReader::dfCapacity(s);
    Capacity c;
    c.totalBytes = df.totalBytes;
    c.freeBytes = df.freeBytes;
    c.usedBytes = df.usedBytes;
    return c;
}

// Decides by type name alone, without touching the file system. The "fuse" prefix covers both
// "fuse.sshfs" and "fuseblk", so mounts of the latter kind are left out of mountedVolumes() even
// when their source is under /dev/.
bool LinuxHardwareSource::mayBlock(const QString& type) {
    static const QSet<QString> network = {
        QStringLiteral("nfs"),  QStringLiteral("nfs4"),  QStringLiteral("cifs"),
        QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("ncpfs"),
        QStringLiteral("afs"),  QStringLiteral("ceph"),  QStringLiteral("glusterfs"),
        QStringLiteral("9p"),   QStringLiteral("davfs"), QStringLiteral("lustre"),
        QStringLiteral("gfs2"), QStringLiteral("ocfs2"), QStringLiteral("sshfs")};
    return network.contains(type) || type.startsWith(QLatin1String("fuse"));
}

QList<HardwareSource::Volume> LinuxHardwareSource::mountedVolumes() const {
    QList<Volume> volumes;
    const auto bytes = readAll(path(QStringLiteral("proc/self/mountinfo")));
    if (!bytes) return volumes;

    // Device node -> file-system label.
    QHash<QString, QString> labels;
    const QDir labelDir(path(QStringLiteral("dev/disk/by-label")));
    for (const QFileInfo& link :
         labelDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // The links are resolved to the real node because mounts may name the same device by
        // another path; an empty target is a dangling link.
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty()) labels.insert(target, unescapeLabel(link.fileName()));
    }

    // A file system is listed once, by its device: under the shortest of the mount points that
    // show its own root, so that bind mounts of its folders (/run/netns, a sandbox's view of
    // a home folder) and second mounts of the whole file system never count as more volumes.
    // A device mounted only through a folder (a btrfs subvolume) is listed under the shortest
    // of those.
    struct Candidate {
        QString mountPoint;
        QString source;
        bool showsRoot = false;
    };
    QList<Candidate> chosen;
    // Holds positions in `chosen`, not pointers, since appending may move the elements.
    QHash<QString, qsizetype> byDevice;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QStringList fields =
            QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Optional fields of varying number stand before the lone "-", so type and source can only
        // be found relative to it. Six fixed fields come first, among them the root shown (3) and
        // the mount point (4); hence the separator cannot stand before index 6.
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (dash < 6 || dash + 2 >= fields.size()) continue;
        const QString mountPoint = unescapeMount(fields[4]);
        const QString type = fields[dash + 1];
        const QString source = unescapeMount(fields[dash + 2]);
        // Only file systems on a local block device: this leaves out the kernel's pseudo file
        // systems and every network or user-space one, whose statfs could hang on a dead peer.
        if (!source.startsWith(QLatin1String("/dev/")) || mayBlock(type) ||
            type == QLatin1String("squashfs"))
            continue;
        // This is the first access to the mount point itself, so it has to stay behind the type
        // filter above: even a plain stat can block on an unreachable server.
        if (!QFileInfo(path(mountPoint)).isDir()) continue;  // a bind-mounted file, not a volume
        // Resolving links gives one key to a device mounted under different names, such as a
        // /dev/mapper link and its dm node. A source without a node below the root is keyed by its
        // name as written.
        QString device = QFileInfo(path(source)).canonicalFilePath();
        if (device.isEmpty()) device = source;
        const Candidate c{mountPoint, source, unescapeMount(fields[3]) == QLatin1String("/")};
        const auto it = byDevice.constFind(device);
        if (it == byDevice.cend()) {
            byDevice.insert(device, chosen.size());
            chosen.append(c);
            continue;
        }
        Candidate& kept = chosen[*it];
        // Pairs compare the first member first, and false sorts before true: "/mnt/data" showing
        // its root is (false, 9) and beats "/srv" showing a folder, (true, 4). Length matters only
        // between equals, and on a tie the earlier mount stays.
        if (std::pair(!c.showsRoot, c.mountPoint.size()) <
            std::pair(!kept.showsRoot, kept.mountPoint.size()))
            kept = c;
    }

    for (const Candidate& c : chosen) {
        const QString where = path(c.mountPoint);
        Volume v;
        v.mountPath = c.mountPoint;
        const QString device = QFileInfo(path(c.source)).canonicalFilePath();
        if (const auto it = labels.constFind(device); it != labels.cend() && !device.isEmpty())
            v.name = *it;
        struct statvfs s {};
        // A volume whose sizes cannot be read is left out, not listed with zeros.
        if (::statvfs(QFile::encodeName(where).constData(), &s) != 0) continue;
        const VolumeCapacity df = StatvfsVolumeCapacityReader::dfCapacity(s);
        v.totalBytes = std::int64_t(df.totalBytes);
        v.availableBytes = std::int64_t(df.freeBytes);
        v.usedBytes = std::int64_t(df.usedBytes.value_or(0));
        volumes.append(v);
    }
    return volumes;
}

QStringList LinuxHardwareSource::gpuNames() const {
    const QDir drm(path(QStringLiteral("sys/class/drm")));
    // The anchored pattern leaves out connectors such as "card0-HDMI-A-1", which share the
    // directory with the cards.
    static const QRegularExpression cardName(QStringLiteral("^card([0-9]+)$"));
    QList<std::pair<int, QString>> cards;
    for (const QString& entry :
         drm.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const auto m = cardName.match(entry);
        if (m.hasMatch()) cards.append({m.captured(1).toInt(), entry});
    }
    // Sorts by number, since by name "card10" would come before "card2".
    std::sort(cards.begin(), cards.end());
    std::optional<QByteArray> ids;
    QStringList names;
    for (const auto& [number, card] : cards) {
        const QString dev = QStringLiteral("sys/class/drm/") + card + QStringLiteral("/device/");
        const auto vendor = readLine(dev + QStringLiteral("vendor"));
        const auto device = readLine(dev + QStringLiteral("device"));
        QString name;
        if (vendor && device) {
            // sysfs writes ids like "0x8086", while pciNames() compares against the bare digits.
            const QString v = vendor->toLower().remove(QStringLiteral("0x"));
            const QString d = device->toLower().remove(QStringLiteral("0x"));
            // The id list is large, so it is read only once a card needs it, and then once per
            // call. Storing an empty array when neither copy exists keeps later cards from trying
            // again.
            if (!ids) {
                ids = readAll(path(QStringLiteral("usr/share/misc/pci.ids")));
                if (!ids) ids = readAll(path(QStringLiteral("usr/share/hwdata/pci.ids")));
                if (!ids) ids = QByteArray();
            }
            const auto [vendorName, deviceName] = pciNames(*ids, v, d);
            if (!deviceName.isEmpty())
                name = vendorName + QLatin1Char(' ') + deviceName;
            else
                name = (vendorName.isEmpty() ? QStringLiteral("Graphics") : vendorName) +
                       QStringLiteral(" [%1:%2]").arg(v, d);
        }
        // Reached when the card has no vendor and device id, as with graphics built into many ARM
        // chips; the driver's name serves instead, and after that the card's entry name, so that
        // every card yields one line.
        if (name.isEmpty()) {
            if (const auto uevent = readAll(path(dev + QStringLiteral("uevent"))))
                for (const QByteArray& line : uevent->split('\n'))
                    if (line.startsWith("DRIVER=")) name = QString::fromUtf8(line.mid(7)).trimmed();
        }
        names << (name.isEmpty() ? card : name);
    }
    return names;
}

QStringList LinuxHardwareSource::audioDeviceNames() const {
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"
    QStringList names;
    const auto bytes = readAll(path(QStringLiteral("proc/asound/cards")));
    if (!bytes) return names;
    // Only the first line of a card starts with a number and a bracketed id; the indented detail
    // line below it does not match, so each card is listed once.
    static const QRegularExpression head(QStringLiteral("^\\s*\\d+\\s+\\[[^\\]]*\\]:\\s*(.*)$"));
    for (const QByteArray& raw : bytes->split('\n')) {
        const auto m = head.match(QString::fromUtf8(raw));
        if (!m.hasMatch()) continue;
        const QString rest = m.captured(1);
        // For "HDA-Intel - HDA Intel PCH" the separator is at 9, so the name starts at 12. The
        // spaces around the dash keep the hyphen in "HDA-Intel" from matching.
        const qsizetype dash = rest.indexOf(QLatin1String(" - "));
        names << (dash >= 0 ? rest.mid(dash + 3) : rest).trimmed();
    }
    return names;
}

QStringList LinuxHardwareSource::opticalDriveNames() const {
    QStringList names;
    const QDir block(path(QStringLiteral("sys/block")));
    for (const QString& entry : block.entryList(
             {QStringLiteral("sr*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString dev = QStringLiteral("sys/block/") + entry + QStringLiteral("/device/");
        // Drives pad these fields with spaces; simplified() collapses them, and also removes the
        // joining space when one part is missing. A drive that states neither still adds an empty
        // name, so the list's length remains the number of drives.
        const QString name =
            (readLine(dev + QStringLiteral("vendor")).value_or(QString()) + QLatin1Char(' ') +
             readLine(dev + QStringLiteral("model")).value_or(QString()))
                .simplified();
        names << name;
    }
    return names;
}

QStringList LinuxHardwareSource::usbDeviceNames() const {
    QStringList names;
    const QDir usb(path(QStringLiteral("sys/bus/usb/devices")));
    for (const QString& entry :
         usb.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Interfaces ("1-2:1.0") are parts of a device; "usbN" are the controllers' root hubs.
        if (entry.contains(QLatin1Char(':')) || entry.startsWith(QLatin1String("usb"))) continue;
        // A device without a product text adds an empty string, so it still counts as a device.
        names << readLine(QStringLiteral("sys/bus/usb/devices/") + entry +
                          QStringLiteral("/product"))
                     .value_or(QString());
    }
    return names;
}

QList<HardwareSource::InterfaceAddress> LinuxHardwareSource::interfaceAddresses() const {
    QList<InterfaceAddress> list;
    struct ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return list;
    for (const struct ifaddrs* a = head; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be ruled out before its
        // family is read.
        if (!a->ifa_name || !a->ifa_addr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[1025] = {};
        // NI_NUMERICHOST makes this pure formatting, with no name lookup that could wait on the
        // network. A failure skips only this address; leaving the function here would leak the
        // list that getifaddrs() allocated.
        if (::getnameinfo(a->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        // One entry per address, so an interface with both an IPv4 and an IPv6 address appears
        // twice under the same name.
        list.append({QString::fromUtf8(a->ifa_name), QString::fromUtf8(host)});
    }
    ::freeifaddrs(head);
    return list;
}
