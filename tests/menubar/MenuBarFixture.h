/*
 * Gives menu bar tests real monitoring services whose readings come from scripted readers, so the
 * figures on the label and in the popover are known in advance. The services are sampled while the
 * fixture is built, then handed to a controller, which passes their figures to the fake status
 * item. A test changes a reader or the battery reading, samples again and looks at what the item
 * received. The readers have to be set before the sample that is meant to see them.
 */
#pragma once
// The eight services the menu bar reads, over scripted readers, and a status item that records
// what it was asked to show.
#include "audio/AudioVolumeService.h"
#include "hardware/BatteryMonitoringService.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/StatusItems.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/FakeLoadReaders.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkFakes.h"
#include "network/NetworkMonitoringService.h"
#include "core/UserDefaults.h"
#include "support/FakeSoundServer.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "support/FakePower.h"

#include <QDir>

#include <memory>

// Every player stands for itself.
struct NoRunningApplications : RunningApplications {
    std::optional<RunningApplication> application(qint64) override { return std::nullopt; }
    std::optional<qint64> parentPid(qint64) override { return std::nullopt; }
};

// Plays both sides of a status item: it keeps the last values and counts the updates it gets, and
// a test sends it clicks or changes rect to play a host with or without a geometry.
class FakeStatusItem : public StatusItem {
public:
    void setValues(const StatusLabelValues& v) override {
        values = v;
        ++updates;
    }
    QRect geometry() const override { return rect; }
    void click(QPoint at = {}) { Q_EMIT activated(at); }

    StatusLabelValues values;
    int updates = 0;
    QRect rect;
};

struct MenuBarServices {
    MenuBarServices() {
        // 100 ticks per processor: 30 user, 10 system, 60 idle between the two samples.
        readers.ticks->set(1000, 1000, 1000, 0);
        // Load is the difference between two samples, so this first one is only the starting
        // point.
        cpu.monitor()->sample();
        readers.ticks->advance(30, 10, 60, 0);
        cpu.monitor()->sample();
        readers.memory->next = MemoryStats{6ull << 30, 2ull << 30, 0, 16ull << 30};
        memory.monitor()->sample();
        readers.capacity->next =
            VolumeCapacity{500ull * 1000 * 1000 * 1000, 200ull * 1000 * 1000 * 1000};
        disk.monitor()->refreshCapacity();
        interfaces->push(1000, 500);
        // Interface counters are running totals: 1536 more bytes received and none sent, so the
        // download has a rate and the upload is 0.
        interfaces->push(1000 + 1536, 500);
        network.monitor()->sampleThroughput();
        network.monitor()->sampleThroughput();
    }

    // Hands the controller all eight, as launch does.
    void handTo(MenuBarController& c) {
        c.services.cpuService = &cpu;
        c.services.memoryService = &memory;
        c.services.diskService = &disk;
        c.services.networkService = &network;
        c.services.batteryService = &battery;
        c.services.audioService = &audio;
        c.services.powerService = &power;
        c.services.keepAwakeService = &keepAwake;
    }

    // The service reads batteryReading through its lambda, so the new reading is stored first.
    // Starting the monitoring takes it in, and stopping straight away keeps later polling out of
    // the test.
    void setBattery(const BatteryInfo& b) {
        batteryReading = b;
        battery.startMonitoring();
        battery.stopMonitoring();
    }

    // The order of the members matters: readers, settings and fakes come before the services built
    // from them, so they exist first and are destroyed last.
    FakeLoadReaders readers;
    std::shared_ptr<FakeInterfaceReader> interfaces = std::make_shared<FakeInterfaceReader>();
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/menubar.conf")};
    FakePowerTool powerTool;
    FakePowerAssertions powerAssertions;
    // Declared before battery, whose lambda reads it.
    BatteryInfo batteryReading;
    CPUMonitoringService cpu{new CPUMonitor(readers.ticks, readers.procs)};
    MemoryMonitoringService memory{new MemoryMonitor(readers.memory, readers.ps)};
    DiskMonitoringService disk{new DiskMonitor(readers.capacity, readers.storage)};
    NetworkMonitoringService network{NetworkPlatform{interfaces, std::make_shared<FakeFlowTool>(),
                                                     std::make_shared<FakeResolver>()},
                                     QDir::homePath() + QStringLiteral("/usage.sqlite")};
    BatteryMonitoringService battery{[this] { return batteryReading; }};
    std::shared_ptr<FakeSoundServer> soundServer = std::make_shared<FakeSoundServer>();
    AudioVolumeService audio{
        defaults, AudioPlatform{soundServer, std::make_shared<NoRunningApplications>(), nullptr, 1,
                                QStringLiteral("org.pellmont.Pellmont"),
                                QDir::homePath() + QStringLiteral("/audio-volumes.json")}};
    PowerScheduleService power{defaults, powerTool};
    KeepAwakeService keepAwake{defaults, powerAssertions};
};
