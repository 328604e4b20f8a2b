#pragma once
// Where the static hardware description comes from: the machine's identity, processor, memory,
// operating system, volumes and attached devices. Each call reads afresh; a value that cannot
// be read is absent or empty. The rules that turn these raw values into the description
// (fallbacks, trimming, de-duplication, sorting) are the description's own, not the source's.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class HardwareSource {
public:
    virtual ~HardwareSource() = default;

    // Used space beside the total and the free: with a reserve for root, used + free < total.
    struct Capacity {
        std::optional<std::uint64_t> totalBytes;
        std::optional<std::uint64_t> freeBytes;
        std::optional<std::uint64_t> usedBytes;
    };
    struct Volume {
        std::optional<QString> name;  // the volume's own name (label), when it has one
        QString mountPath;
        std::optional<std::int64_t> totalBytes;
        std::optional<std::int64_t> availableBytes;
        std::optional<std::int64_t> usedBytes;
    };
    struct InterfaceAddress {
        QString interfaceName;
        QString numericAddress;  // IPv4 dotted or IPv6 colon form, scope suffix kept
    };
    struct OsVersion {
        QString name;         // the system's own name, "Debian GNU/Linux"
        QString version;      // as the system states it, "12.11"; empty when it states none
        QString description;  // the version as the system words it
    };

    virtual std::optional<QString> modelIdentifier() const = 0;
    virtual std::optional<QString> machineArchitecture() const = 0;
    // Raw bytes of a firmware property ("board-id", "product-name", ...); absent when missing.
    virtual std::optional<QByteArray> platformProperty(const QString& key) const = 0;
    virtual std::optional<QString> cpuBrand() const = 0;
    virtual std::optional<int> logicalCpuCount() const = 0;
    virtual std::optional<int> physicalCoreCount() const = 0;
    virtual std::optional<std::uint64_t> nominalCpuFrequencyHz() const = 0;
    virtual std::uint64_t physicalMemoryBytes() const = 0;
    virtual int processorCount() const = 0;
    virtual OsVersion osVersion() const = 0;
    virtual std::optional<QString> osBuildNumber() const = 0;
    virtual std::optional<QString> computerName() const = 0;
    virtual std::optional<QString> kernelRelease() const = 0;
    virtual std::optional<Capacity> rootVolumeCapacity() const = 0;
    virtual QList<Volume> mountedVolumes() const = 0;
    virtual QStringList gpuNames() const = 0;
    virtual QStringList audioDeviceNames() const = 0;
    // Names of optical drives and of USB devices; an unnamed device is given as empty text.
    virtual QStringList opticalDriveNames() const = 0;
    virtual QStringList usbDeviceNames() const = 0;
    virtual QList<InterfaceAddress> interfaceAddresses() const = 0;
};
