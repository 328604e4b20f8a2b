#pragma once
// The static description of the machine and its operating system, gathered in one
// synchronous call. Nothing in it refreshes by itself.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include "platform/HardwareSource.h"

struct VolumeInfo {
    QUuid id = QUuid::createUuid();
    QString name;
    std::optional<double> totalGB;
    std::optional<double> freeGB;
    std::optional<double> usedGB;  // absent: total − free

    bool operator==(const VolumeInfo&) const = default;
};

struct NetworkInterfaceInfo {
    QUuid id = QUuid::createUuid();
    QString name;
    QStringList addresses;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

struct SystemInfo {
    std::optional<QString> modelIdentifier;
    std::optional<QString> machine;
    std::optional<QString> boardID;
    std::optional<QString> platformUUID;
    std::optional<QString> marketingName;
    std::optional<QString> serialNumber;
    std::optional<QString> modelNumber;
    std::optional<QString> targetType;
    std::optional<QString> cpuBrand;
    int cpuCores = 1;
    std::optional<int> cpuPhysicalCores;
    std::optional<double> cpuFrequencyGHz;
    double memoryGB = 0;
    QString osVersion;
    QString osMarketingVersion;
    std::optional<QString> osBuildNumber;
    std::optional<QString> osComputerName;
    std::optional<QString> osKernelVersion;
    std::optional<double> storageTotalGB;
    std::optional<double> storageFreeGB;
    std::optional<double> storageUsedGB;  // absent: total − free
    QList<VolumeInfo> volumes;
    QStringList gpus;
    QStringList opticalDrives;
    QStringList audioDevices;
    QStringList peripherals;
    QList<NetworkInterfaceInfo> networkInterfaces;

    // Never fails: each value the source cannot read leaves its field absent or empty.
    static SystemInfo gatherFrom(const HardwareSource& source);

    // The title of the machine: a product name, the table's name for the model, or a fallback.
    QString displayName() const;
    // The operating-system version, with its build number when there is one.
    QString osSummary() const;

    // Model identifiers of recent portables and their marketing names.
    static const QHash<QString, QString>& modelNames();

    // The readers' rules, usable on their own.
    // A firmware data property: UTF-8, NULs and white space trimmed from both ends, empty is absent.
    static std::optional<QString> decodePlatformData(const QByteArray& raw);
    // Unique names sorted by character code; an empty name stands for `unnamed`.
    static QStringList deviceNameSet(const QStringList& names, const QString& unnamed);
    // Interfaces with their distinct addresses sorted, the two loopback addresses left out,
    // sorted by name; an interface left without addresses is not listed.
    static QList<NetworkInterfaceInfo> interfaceList(
        const QList<HardwareSource::InterfaceAddress>& addresses);
    // The system's name followed by its version as the system states it.
    static QString marketingVersion(const QString& osName, const QString& version);
};
