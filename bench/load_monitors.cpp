// Cost of the load monitors on this machine: one one-second tick of all three monitors
// (CPU, memory and disk, as the sampling loops run them on the main thread), one process walk
// (off the main thread, every 2 s while the CPU page is shown) and one walk of resident sizes
// with its grouping (every 2 s while memory sampling runs), each with the files kept open from
// the walk before and with every file opened afresh.
#include "monitors/CPUMonitor.h"
#include "monitors/DiskMonitor.h"
#include "monitors/MemoryMonitor.h"
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxMemoryStatsReader.h"
#include "platform/linux/LinuxProcessInfoReader.h"
#include "platform/linux/LinuxProcessorLoadReader.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

static void BM_OneTickOfCPUMemoryAndDisk(benchmark::State& state) {
    CPUMonitor cpu(std::make_shared<LinuxProcessorLoadReader>("/"), nullptr);
    MemoryMonitor memory(std::make_shared<LinuxMemoryStatsReader>("/"), nullptr);
    DiskMonitor disk(std::make_shared<StatvfsVolumeCapacityReader>("/"),
                     std::make_shared<LinuxBlockStorageStatsReader>("/"));
    for (auto _ : state) {
        cpu.sample();
        memory.sample();
        disk.sample();
    }
    benchmark::DoNotOptimize(cpu.load());
}
BENCHMARK(BM_OneTickOfCPUMemoryAndDisk)->Unit(benchmark::kMicrosecond);

static void BM_OneProcessWalk(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    auto reader = std::make_unique<LinuxProcessInfoReader>("/");
    const CPUMonitor::WallClock clock = [] { return std::chrono::system_clock::now(); };
    CPUMonitor::collectProcessSnapshot(*reader, clock);
    size_t processes = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            reader = std::make_unique<LinuxProcessInfoReader>("/");
            state.ResumeTiming();
        }
        const ProcessSnapshot s = CPUMonitor::collectProcessSnapshot(*reader, clock);
        processes = s.cpuTime.size();
        benchmark::DoNotOptimize(processes);
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_OneProcessWalk)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_OneResidentSizeWalk(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    auto reader = std::make_unique<LinuxProcessInfoReader>("/");
    std::vector<ResidentSize> buffer;
    reader->listResidentSizes(buffer);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            reader = std::make_unique<LinuxProcessInfoReader>("/");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(MemoryMonitor::collectProcessMemory(*reader, buffer));
    }
    state.counters["processes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_OneResidentSizeWalk)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_ApplyProcessWalk(benchmark::State& state) {
    LinuxProcessInfoReader reader("/");
    CPUMonitor cpu(nullptr, nullptr);
    const ProcessSnapshot first =
        CPUMonitor::collectProcessSnapshot(reader, [] { return std::chrono::system_clock::now(); });
    ProcessSnapshot second = first;
    for (auto _ : state) {
        second.time += std::chrono::seconds(2);
        cpu.applySnapshot(second);
    }
}
BENCHMARK(BM_ApplyProcessWalk)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
