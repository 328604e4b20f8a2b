// The stats server's per-request work: building and encoding one snapshot, and parsing one request.
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxProcessInfoReader.h"
#include "platform/linux/LinuxProcessorLoadReader.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "platform/linux/LinuxPowerSources.h"
#include "server/HttpMessage.h"
#include "server/StatsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void SnapshotBuildAndEncode(benchmark::State& state) {
    // This machine's battery reading and monitors, with the description cached as after a start.
    StatsServer server(8765);
    server.start();
    server.stop();
    for (auto _ : state) {
        std::string text = StatsServer::encodeSnapshot(server.snapshot());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnapshotBuildAndEncode);

void SnapshotEncodeOnly(benchmark::State& state) {
    StatsServer server(8765);
    server.start();
    server.stop();
    const StatsSnapshot snapshot = server.snapshot();
    for (auto _ : state) {
        std::string text = StatsServer::encodeSnapshot(snapshot);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnapshotEncodeOnly);

void BatteryReadingOfALaptop(benchmark::State& state) {
    const LinuxPowerSources sources(
        QStringLiteral(PELLMONT_SOURCE_DIR "/tests/fixtures/power/energy-laptop"));
    for (auto _ : state) benchmark::DoNotOptimize(BatteryInfo::readFrom(sources));
}
BENCHMARK(BatteryReadingOfALaptop);

void ParseRequest(benchmark::State& state) {
    const QByteArray body =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_cpu_usage","arguments":{}}})";
    const QByteArray bytes =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUser-Agent: node\r\n"
        "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
        "mcp-protocol-version: 2025-06-18\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (auto _ : state) benchmark::DoNotOptimize(Http::parse(bytes));
}
BENCHMARK(ParseRequest);

// One request answered as the listener's threads answer it, from the figures published at a
// start; between the monitors' ticks the figures hold still.
void Route(benchmark::State& state, const char* method, const char* path, const char* body) {
    StatsServer server(8765);
    server.start();
    server.stop();
    Http::Request request;
    request.method = QString::fromLatin1(method);
    request.path = QString::fromLatin1(path);
    request.body = body;
    for (auto _ : state) benchmark::DoNotOptimize(Http::serialize(server.answer(request)));
}
BENCHMARK_CAPTURE(Route, Stats, "GET", "/stats", "");
BENCHMARK_CAPTURE(
    Route, ToolCall, "POST", "/mcp",
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_system_stats"}})");

// "--probe PORT SECONDS": the server with live CPU and disk monitors publishing their figures,
// and a timer that should fire every 10 ms on the main thread. How late it fires is how long
// the main thread was kept from anything else, such as changing the window's page.
int probe(QCoreApplication& app, std::uint16_t port, int seconds) {
    CPUMonitoringService cpu(new CPUMonitor(std::make_shared<LinuxProcessorLoadReader>("/"),
                                            std::make_shared<LinuxProcessInfoReader>("/")));
    DiskMonitoringService disk(
        new DiskMonitor(std::make_shared<StatvfsVolumeCapacityReader>("/"),
                        std::make_shared<LinuxBlockStorageStatsReader>("/")));
    StatsServer server(port);
    server.setCpu(&cpu);
    server.setDisk(&disk);
    cpu.setServerActive(true);
    disk.setServerActive(true);
    server.start();

    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max<double>(0, double(now - expected * 1000000) / 1e6));
        expected = now / 1000000 + 10;
        tick.start(10);
    });
    tick.setSingleShot(true);
    tick.start(10);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::sort(late.begin(), late.end());
    const auto at = [&](double p) {
        return late.empty() ? 0.0 : late[std::size_t(p * double(late.size() - 1))];
    };
    std::printf(
        "main thread: %zu ticks, late p50 %.2f p99 %.2f max %.2f ms, %zu over 300 ms\n",
        late.size(), at(0.5), at(0.99), late.empty() ? 0.0 : late.back(),
        std::size_t(std::count_if(late.begin(), late.end(), [](double v) { return v > 300; })));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "--serve PORT": the server alone on this machine's readings, as a target for wrk.
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        StatsServer server(std::uint16_t(std::stoi(argv[2])));
        server.start();
        return app.exec();
    }
    if (argc == 4 && std::string(argv[1]) == "--probe")
        return probe(app, std::uint16_t(std::stoi(argv[2])), std::stoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
