// The cost of one repaint of the CPU card's and the Network page's live graphs (the frame every
// sample draws), in process CPU time so work Qt hands to its thread pool counts too. Runs
// offscreen.
#include "monitors/CPUMonitor.h"
#include "monitors/ui/CPUUsageGraph.h"
#include "network/ui/NetworkUsageGraph.h"
#include "ui/LiveGraphStyle.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

// One graph as the page lays it out, painted over and over.
void paintRepeatedly(benchmark::State& state, QWidget& graph) {
    graph.resize(548, 160);
    QImage target(graph.size(), QImage::Format_RGB32);
    target.fill(Qt::black);
    for (auto _ : state) {
        graph.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void PaintCPUGraph(benchmark::State& state) {
    QList<CPUHistoryPoint> samples;
    for (int i = 0; i < 60; ++i)
        samples.append({i, static_cast<double>(state.range(0)) + 10 * std::sin(i / 5.0)});
    CPUUsageGraph graph(samples, LiveGraphStyle::standardOrange());
    paintRepeatedly(state, graph);
}
BENCHMARK(PaintCPUGraph)
    ->Arg(20)
    ->Arg(60)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Arg: the download level in bytes per tick (0: an idle line along the bottom edge).
void PaintNetworkGraph(benchmark::State& state) {
    QList<NetworkHistoryPoint> samples;
    const double level = static_cast<double>(state.range(0));
    for (int i = 0; i < 60; ++i)
        samples.append({i, level * (1 + 0.5 * std::sin(i / 5.0)), level * 0.3});
    NetworkUsageGraph graph(samples, LiveGraphStyle::standardOrange());
    paintRepeatedly(state, graph);
}
BENCHMARK(PaintNetworkGraph)
    ->Arg(0)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<QApplication>(argc, argv); }
