// The stats server's per-request work: building and encoding one snapshot, and parsing one request.
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxPowerSources.h"
#include "server/HttpMessage.h"
#include "server/StatsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

namespace {

void SnapshotBuildAndEncode(benchmark::State& state) {
    // This machine's battery reading and monitors, with the description cached as after a start.
    StatsServer server(8765);
    server.start();
    server.stop();
    for (auto _ : state) {
        std::string text = StatsServer::encodeSnapshot(server.makeSnapshot());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnapshotBuildAndEncode);

void SnapshotEncodeOnly(benchmark::State& state) {
    StatsServer server(8765);
    const StatsSnapshot snapshot = server.makeSnapshot();
    for (auto _ : state) {
        std::string text = StatsServer::encodeSnapshot(snapshot);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SnapshotEncodeOnly);

void BatteryReadingOfALaptop(benchmark::State& state) {
    const LinuxPowerSources sources(QStringLiteral(PELLMONT_SOURCE_DIR "/tests/fixtures/power/energy-laptop"));
    for (auto _ : state) benchmark::DoNotOptimize(BatteryInfo::readFrom(sources));
}
BENCHMARK(BatteryReadingOfALaptop);

void ParseRequest(benchmark::State& state) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_cpu_usage","arguments":{}}})";
    const QByteArray bytes = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUser-Agent: node\r\n"
                             "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                             "mcp-protocol-version: 2025-06-18\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (auto _ : state) benchmark::DoNotOptimize(Http::parse(bytes));
}
BENCHMARK(ParseRequest);

// One request answered as the main thread does it, by a server whose description is cached as
// after a start; between the monitors' ticks the figures hold still.
void Route(benchmark::State& state, const char* method, const char* path, const char* body) {
    StatsServer server(8765);
    server.start();
    server.stop();
    Http::Request request;
    request.method = QString::fromLatin1(method);
    request.path = QString::fromLatin1(path);
    request.body = body;
    for (auto _ : state) benchmark::DoNotOptimize(Http::serialize(server.route(request)));
}
BENCHMARK_CAPTURE(Route, Stats, "GET", "/stats", "");
BENCHMARK_CAPTURE(Route, ToolCall, "POST", "/mcp",
                  R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_system_stats"}})");

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "--serve PORT": the server alone on this machine's readings, as a target for wrk.
    if (argc == 3 && std::string(argv[1]) == "--serve") {
        StatsServer server(std::uint16_t(std::stoi(argv[2])));
        server.start();
        return app.exec();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
