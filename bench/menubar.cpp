// The status item's cost per tick (reading the figures, redrawing the tray icon when a rounded
// figure changed, the tooltip when its text did; the strip's repaint) and one refresh of the open
// popover. Process CPU time, offscreen, over this machine's readers; nothing samples on its own.
#include "audio/AudioVolumeService.h"
#include "hardware/BatteryMonitoringService.h"
#include "menubar/StatusLabel.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/StatusItems.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "platform/PowerAssertions.h"
#include "platform/PowerTool.h"
#include "core/UserDefaults.h"
#include "platform/linux/GetnameinfoHostNameResolver.h"
#include "platform/linux/HelperFlowCounterTool.h"
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxInterfaceCounterReader.h"
#include "platform/linux/LinuxMemoryStatsReader.h"
#include "platform/linux/LinuxProcessInfoReader.h"
#include "platform/linux/LinuxProcessorLoadReader.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

struct NoAssertions : PowerAssertions {
    quint32 create(PowerAssertionType, const QString&) override { return 0; }
    void release(quint32) override {}
    PowerAssertionState state(quint32) const override { return PowerAssertionState::failed; }
};
struct NoTool : PowerTool {
    PowerToolResult run(const QStringList&) override { return {-1, QStringLiteral("not here")}; }
};

// The eight services over this machine, each monitor sampled twice so every figure is real.
struct Machine {
    Machine() {
        cpu.monitor()->sample();
        cpu.monitor()->sample();
        memory.monitor()->sample();
        disk.monitor()->refreshCapacity();
        disk.monitor()->sampleIO();
        network.monitor()->sampleThroughput();
        network.monitor()->sampleThroughput();
        controller.services.cpuService = &cpu;
        controller.services.memoryService = &memory;
        controller.services.diskService = &disk;
        controller.services.networkService = &network;
        controller.services.batteryService = &battery;
        controller.services.audioService = &audio;
        controller.services.powerService = &power;
        controller.services.keepAwakeService = &keepAwake;
    }
    // One sample of every load monitor, as a tick brings.
    void tick() {
        cpu.monitor()->sample();
        memory.monitor()->sample();
        network.monitor()->sampleThroughput();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/bench.conf")};
    std::shared_ptr<LinuxProcessInfoReader> processes =
        std::make_shared<LinuxProcessInfoReader>("/");
    CPUMonitoringService cpu{
        new CPUMonitor(std::make_shared<LinuxProcessorLoadReader>("/"), processes)};
    MemoryMonitoringService memory{
        new MemoryMonitor(std::make_shared<LinuxMemoryStatsReader>("/"), processes)};
    DiskMonitoringService disk{
        new DiskMonitor(std::make_shared<StatvfsVolumeCapacityReader>("/"),
                        std::make_shared<LinuxBlockStorageStatsReader>("/"))};
    NetworkMonitoringService network{
        NetworkPlatform{
            std::make_shared<LinuxInterfaceCounterReader>(),
            std::make_shared<HelperFlowCounterTool>(HelperFlowCounterTool::besideExecutable()),
            std::make_shared<GetnameinfoHostNameResolver>()},
        dir.path() + QStringLiteral("/usage.sqlite")};
    BatteryMonitoringService battery{[] { return BatteryInfo::acOnly(); }};
    AudioVolumeService audio{defaults, AudioPlatform{}};
    NoTool tool;
    NoAssertions assertions;
    PowerScheduleService power{defaults, tool};
    KeepAwakeService keepAwake{defaults, assertions};
    MenuBarController controller;
};

Machine& machine() {
    static Machine* m = new Machine;
    return *m;
}

// A tick as the tray item sees it: new figures read, the icon redrawn only when a rounded
// figure moved (Arg 1: every tick; Arg 0: figures that round the same).
void TrayItemTick(benchmark::State& state) {
    Machine& m = machine();
    TrayStatusItem item;
    const bool moving = state.range(0) != 0;
    int turn = 0;
    for (auto _ : state) {
        StatusLabelValues v = m.controller.labelValues();
        if (moving) v.cpu = (turn++ % 100);
        item.setValues(v);
    }
    state.counters["icon_renders"] = item.iconRenders();
}
BENCHMARK(TrayItemTick)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The strip window's whole repaint of the full label.
void StripRepaint(benchmark::State& state) {
    Machine& m = machine();
    StatusStrip strip;
    strip.setValues(m.controller.labelValues());
    QImage target(strip.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        strip.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(StripRepaint)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// One refresh of the open popover after a tick, with and without its repaint.
void PopoverRefresh(benchmark::State& state) {
    Machine& m = machine();
    MenuBarStatsPopover popover;
    popover.setContent(m.controller.services, {}, {});
    popover.showAt(QRect(1000, 0, 24, 24));
    const bool paint = state.range(0) != 0;
    QImage target(popover.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        state.PauseTiming();
        m.tick();
        state.ResumeTiming();
        popover.refresh();
        if (paint) popover.render(&target);
    }
}
BENCHMARK(PopoverRefresh)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
