// What one second of the CPU page's live card costs: a new sample (figures that count, a graph
// that moves on by one sample, chips) and every frame painted until the next, in a window of
// the page's width on the offscreen platform, with the animation clock stepped by hand. The
// load changes every two seconds (5 % and 40 %, a little apart each second), as under the
// page benches' changing load. Run under callgrind for instruction counts: the function
// oneSecond is one sample cycle.
#include "monitors/CPUMonitoringService.h"
#include "monitors/ui/CPULiveUsageCard.h"
#include "monitors/ui/CPUUsageGraph.h"
#include "platform/ProcessInfoReader.h"
#include "support/AnimationClock.h"
#include "support/BenchMain.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ScriptedTicks : ProcessorLoadReader {
    ProcessorTicks total;
    bool readProcessorTicks(std::vector<ProcessorTicks>& out) override {
        out.assign(1, total);
        return true;
    }
    void spend(uint32_t busy, uint32_t idle) {
        total.user += busy * 3 / 4;
        total.system += busy - busy * 3 / 4;
        total.idle += idle;
    }
};

struct NoProcesses : ProcessInfoReader {
    std::vector<int32_t> listAllPIDs() override { return {}; }
    std::optional<ProcessReading> readProcess(int32_t) override { return std::nullopt; }
};

struct Page {
    AnimationClock clock;
    std::shared_ptr<ScriptedTicks> ticks = std::make_shared<ScriptedTicks>();
    CPUMonitoringService cpu{new CPUMonitor(ticks, std::make_shared<NoProcesses>())};
    QWidget window;
    CPULiveUsageCard* card = new CPULiveUsageCard(Palette::orange(), &cpu);
    int second = 0;

    // `fullHistory`: as on a page shown for a minute; otherwise as on a page just opened.
    explicit Page(bool fullHistory = true) {
        auto* stack = new QVBoxLayout(&window);
        stack->setContentsMargins(24, 24, 24, 24);
        stack->addWidget(card);
        stack->addStretch();
        window.resize(720, 460);
        window.show();
        // Samples come from the loop below only, not from the monitor's own timers.
        cpu.monitor()->stopMonitoring();
        cpu.monitor()->stopProcessMonitoring();
        if (fullHistory)
            for (int i = 0; i <= CPUMonitor::historyLimit; ++i) sampleAndPaint();
    }
    // The load of this second: 5 % and 40 % for two seconds each, a little apart each second.
    void sampleAndPaint() {
        const uint32_t busy = ((second / 2) % 2 ? 400 : 50) + uint32_t(second % 3) * 10;
        ticks->spend(busy, 1000 - busy);
        ++second;
        cpu.monitor()->sample();
        // The frames until the next sample, 16 ms apart as the fastest clock ticks.
        for (int ms = 0; ms < 1000; ms += 16) {
            clock.advance(16);
            QCoreApplication::processEvents();
        }
    }
};

[[gnu::noinline]] void oneSecond(Page& page) { page.sampleAndPaint(); }

void CPUCardSecond(benchmark::State& state) {
    Page page;

    for (auto _ : state) oneSecond(page);
}
BENCHMARK(CPUCardSecond)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// The first minute of a page just opened, while the history grows and the graph slides to
// make room for each new sample (for callgrind: the function firstMinute).
[[gnu::noinline]] void firstMinute() {
    Page page(false);
    for (int i = 0; i < CPUMonitor::historyLimit; ++i) page.sampleAndPaint();
}

void CPUCardFirstMinute(benchmark::State& state) {
    for (auto _ : state) firstMinute();
}
BENCHMARK(CPUCardFirstMinute)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
