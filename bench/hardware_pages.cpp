// The cost of building a hardware page, which the detail column does on every selection change
// and on Refresh. Runs offscreen; the description is this machine's.
#include "core/PageCatalogue.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/SystemInfo.h"
#include "app/ui/DetailColumn.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "support/BenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Times the making, sizing and styling of one hardware page per iteration, for four categories.
// The machine's description is gathered once before the loop, so reading the hardware is not
// counted, while the battery service is fed an empty reading. The environment holds plain pointers
// to the two services, which therefore have to outlive the pages.
void BuildPage(benchmark::State& state, SpecCategory category) {
    const SystemInfo info = SystemInfo::gatherFrom(LinuxHardwareSource());
    BatteryMonitoringService battery([] { return BatteryInfo{}; });
    CameraMonitoringService cameras;
    ViewEnvironment env;
    env.batteryService = &battery;
    env.cameraService = &cameras;
    for (auto _ : state) {
        // The page is deleted at the end of each iteration, so its teardown is part of the time.
        std::unique_ptr<QWidget> page(makePage(category, info, env));
        page->resize(1040, 840);
        // Applies the style, which Qt otherwise leaves until a widget is shown; this page never
        // is.
        page->ensurePolished();
        benchmark::DoNotOptimize(page->sizeHint());
    }
}
BENCHMARK_CAPTURE(BuildPage, summary, SpecCategory::summary)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildPage, motherboard, SpecCategory::motherboard)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildPage, battery, SpecCategory::battery)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildPage, camera, SpecCategory::camera)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
