#pragma once
// The hardware description read from procfs, sysfs, /etc and the interface list. Every path is
// taken below `root`, so tests point it at a small fixture tree.
#include "platform/HardwareSource.h"

class LinuxHardwareSource : public HardwareSource {
public:
    explicit LinuxHardwareSource(QString root = QStringLiteral("/"));

    // The fallback title of a machine that names itself in no way.

    std::optional<QString> modelIdentifier() const override;
    std::optional<QString> machineArchitecture() const override;
    std::optional<QByteArray> platformProperty(const QString& key) const override;
    std::optional<QString> cpuBrand() const override;
    std::optional<int> logicalCpuCount() const override;
    std::optional<int> physicalCoreCount() const override;
    std::optional<std::uint64_t> nominalCpuFrequencyHz() const override;
    std::uint64_t physicalMemoryBytes() const override;
    int processorCount() const override;
    OsVersion osVersion() const override;
    std::optional<QString> osBuildNumber() const override;
    std::optional<QString> computerName() const override;
    std::optional<QString> kernelRelease() const override;
    std::optional<Capacity> rootVolumeCapacity() const override;
    QList<Volume> mountedVolumes() const override;
    QStringList gpuNames() const override;
    QStringList audioDeviceNames() const override;
    QStringList opticalDriveNames() const override;
    QStringList usbDeviceNames() const override;
    QList<InterfaceAddress> interfaceAddresses() const override;

    // File systems whose statfs can block on a dead server or a stuck user-space daemon.
    static bool mayBlock(const QString& fileSystemType);
    // os-release's VERSION_ID, refined by the distribution's point-release file when that
    // continues it ("12" and "12.11" give "12.11").
    static QString refinedVersion(const QString& versionId, const QByteArray& pointRelease);

private:
    QString path(const QString& relative) const;
    std::optional<QString> readLine(const QString& relative) const;
    QMap<QString, QString> osRelease() const;

    QString root_;
};
