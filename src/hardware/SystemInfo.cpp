/*
 * Turns the raw readings of a HardwareSource into one SystemInfo value, and derives the texts that
 * name the machine and its system. gatherFrom() makes the single pass over the source, sending
 * firmware properties, device names and interface addresses through the static helpers, which also
 * work on their own. displayName() and osSummary() then read the stored fields and never go back
 * to the source. The only state kept between calls is the constant model table, built on first
 * use.
 */
#include "hardware/SystemInfo.h"

#include "platform/HardwareSource.h"

#include <QHashFunctions>
#include <QMap>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

// 2^30 bytes, so the fields named GB hold binary units: 17179869184 bytes gives 16.0, and
// 500000000000 bytes about 465.7.
constexpr double kGiB = 1073741824.0;

std::optional<double> toGB(std::optional<std::uint64_t> bytes) {
    if (!bytes) return std::nullopt;
    return double(*bytes) / kGiB;
}

// A negative count means unknown and becomes absent, while 0 is a real reading and gives 0.0.
std::optional<double> signedToGB(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes < 0) return std::nullopt;
    return double(*bytes) / kGiB;
}

QStringList sortedByCode(QStringList list) {
    // Plain code-unit order, not locale-aware: "en10" before "en2", upper case first.
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return list;
}

}  // namespace

std::optional<QString> SystemInfo::decodePlatformData(const QByteArray& raw) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder does its work during this conversion to QString, so hasError() means something
    // only after it. One invalid sequence rejects the whole property, rather than letting
    // replacement characters through.
    QString text = decoder(raw);
    if (decoder.hasError()) return std::nullopt;
    // trimmed() does not count NUL as white space, so NULs are cut from the ends first. For the
    // five bytes NUL NUL a b NUL, begin stops at 2 and end at 4, leaving "ab"; with nothing but
    // NULs begin meets end and the result is absent.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QChar(0)) ++begin;
    while (end > begin && text[end - 1] == QChar(0)) --end;
    text = text.mid(begin, end - begin).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QStringList SystemInfo::deviceNameSet(const QStringList& names, const QString& unnamed) {
    QSet<QString> set;
    // The substitution comes before the set merges duplicates, so two unnamed devices end up as
    // one entry: "", "", "B" with "USB Device" gives "B", "USB Device". A QSet has no defined
    // order, hence the sort below.
    for (const QString& n : names) set.insert(n.isEmpty() ? unnamed : n);
    return sortedByCode(QStringList(set.begin(), set.end()));
}

QList<NetworkInterfaceInfo> SystemInfo::interfaceList(
    const QList<HardwareSource::InterfaceAddress>& addresses) {
    QMap<QString, QSet<QString>> byName;
    for (const auto& a : addresses) {
        if (a.interfaceName.isEmpty() || a.numericAddress.isEmpty()) continue;
        if (a.numericAddress == QLatin1String("127.0.0.1") ||
            a.numericAddress == QLatin1String("::1"))
            continue;
        byName[a.interfaceName].insert(a.numericAddress);
    }
    QList<NetworkInterfaceInfo> result;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        // Each entry gets a fresh random id, and the defaulted == compares it, so lists from two
        // gatherings differ even when names and addresses match.
        NetworkInterfaceInfo info;
        info.name = it.key();
        info.addresses = sortedByCode(QStringList(it.value().begin(), it.value().end()));
        result.append(info);
    }
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return QString::compare(a.name, b.name) < 0; });
    return result;
}

QString SystemInfo::marketingVersion(const QString& osName, const QString& version) {
    return version.isEmpty() ? osName : osName + QLatin1Char(' ') + version;
}

SystemInfo SystemInfo::gatherFrom(const HardwareSource& source) {
    SystemInfo info;
    const auto property = [&](const char* key) -> std::optional<QString> {
        const auto raw = source.platformProperty(QString::fromLatin1(key));
        return raw ? decodePlatformData(*raw) : std::nullopt;
    };
    info.modelIdentifier = source.modelIdentifier();
    info.machine = source.machineArchitecture();
    info.boardID = property("board-id");
    info.platformUUID = property("IOPlatformUUID");
    info.marketingName = property("product-name");
    // From here on marketingName may hold a bare model identifier; displayName() allows for that.
    if (!info.marketingName) info.marketingName = info.modelIdentifier;
    info.serialNumber = property("IOPlatformSerialNumber");
    info.modelNumber = property("model-number");
    info.targetType = property("target-type");
    info.cpuBrand = source.cpuBrand();
    // value_or() evaluates its argument first, so processorCount() is called even when the logical
    // count is known.
    info.cpuCores = source.logicalCpuCount().value_or(source.processorCount());
    info.cpuPhysicalCores = source.physicalCoreCount();
    if (const auto hz = source.nominalCpuFrequencyHz()) info.cpuFrequencyGHz = double(*hz) / 1e9;
    info.memoryGB = double(source.physicalMemoryBytes()) / kGiB;
    const HardwareSource::OsVersion os = source.osVersion();
    info.osVersion = os.description;
    info.osMarketingVersion = marketingVersion(os.name, os.version);
    info.osBuildNumber = source.osBuildNumber();
    info.osComputerName = source.computerName();
    info.osKernelVersion = source.kernelRelease();
    if (const auto capacity = source.rootVolumeCapacity()) {
        info.storageTotalGB = toGB(capacity->totalBytes);
        info.storageFreeGB = toGB(capacity->freeBytes);
        info.storageUsedGB = toGB(capacity->usedBytes);
    }
    for (const auto& v : source.mountedVolumes()) {
        VolumeInfo volume;
        if (v.name && !v.name->isEmpty()) {
            volume.name = *v.name;
        } else {
            // The last path component stands in for a missing or empty name: in "/media/usb" the
            // slash is at 6, giving "usb". The root keeps "/", since cutting after its slash would
            // leave nothing.
            const QString path = v.mountPath;
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            volume.name = (path == QLatin1String("/") || slash < 0) ? path : path.mid(slash + 1);
        }
        volume.totalGB = signedToGB(v.totalBytes);
        volume.freeGB = signedToGB(v.availableBytes);
        volume.usedGB = signedToGB(v.usedBytes);
        info.volumes.append(volume);
    }
    info.gpus = source.gpuNames();
    info.opticalDrives = deviceNameSet(source.opticalDriveNames(), QStringLiteral("Optical Drive"));
    info.audioDevices = deviceNameSet(source.audioDeviceNames(), QString());
    info.peripherals = deviceNameSet(source.usbDeviceNames(), QStringLiteral("USB Device"));
    info.networkInterfaces = interfaceList(source.interfaceAddresses());
    return info;
}

const QHash<QString, QString>& SystemInfo::modelNames() {
    // A function-local static is initialised once, even with concurrent first calls, so the
    // returned reference stays valid between calls.
    static const QHash<QString, QString> table = [] {
        static const std::pair<const char*, const char*> pairs[] = {
            {"Mac14,2", "MacBook Air (13\", 2022)"},  {"Mac14,7", "MacBook Pro (13\", 2022)"},
            {"Mac14,9", "MacBook Pro (14\", 2023)"},  {"Mac14,10", "MacBook Pro (14\", 2023)"},
            {"Mac15,3", "MacBook Pro (14\", 2023)"},  {"Mac15,6", "MacBook Pro (14\", 2023)"},
            {"Mac15,12", "MacBook Pro (14\", 2023)"}, {"Mac14,5", "MacBook Pro (16\", 2023)"},
            {"Mac14,6", "MacBook Pro (16\", 2023)"},  {"Mac15,7", "MacBook Pro (16\", 2023)"},
            {"Mac15,8", "MacBook Pro (16\", 2023)"},  {"Mac15,9", "MacBook Pro (16\", 2023)"},
            {"Mac15,10", "MacBook Pro (16\", 2023)"}, {"Mac15,11", "MacBook Pro (16\", 2023)"},
            {"Mac14,15", "MacBook Air (15\", 2023)"}, {"Mac15,13", "MacBook Air (15\", 2024)"},
            {"Mac16,10", "MacBook Air (15\", 2024)"}, {"Mac16,1", "MacBook Pro (14\", 2024)"},
            {"Mac16,12", "MacBook Pro (14\", 2024)"}, {"Mac16,5", "MacBook Pro (16\", 2024)"},
            {"Mac16,6", "MacBook Pro (16\", 2024)"},  {"Mac16,13", "MacBook Pro (16\", 2024)"},
            {"Mac16,8", "MacBook Air (13\", 2024)"},
        };
        QHash<QString, QString> map;
        for (const auto& [id, name] : pairs)
            map.insert(QString::fromLatin1(id), QString::fromLatin1(name));
        return map;
    }();
    return table;
}

QString SystemInfo::displayName() const {
    // A parenthesis marks a full product name, which wins over the table. A name that is only the
    // identifier copied by gatherFrom() has none, so "Mac14,2" goes on to the lookup and comes
    // back as the MacBook Air entry.
    if (marketingName && marketingName->contains(QLatin1Char('('))) return *marketingName;
    if (modelIdentifier) {
        const auto it = modelNames().constFind(*modelIdentifier);
        if (it != modelNames().cend()) return *it;
    }
    if (marketingName) return *marketingName;
    if (modelIdentifier) return *modelIdentifier;
    if (machine) return *machine;
    return QStringLiteral("This computer");  // nothing names the machine
}

QString SystemInfo::osSummary() const {
    // Joining a list leaves no stray separator when the build number is absent.
    QStringList parts{osMarketingVersion};
    if (osBuildNumber) parts << QStringLiteral("Build ") + *osBuildNumber;
    return parts.join(QStringLiteral(" \u00B7 "));
}
