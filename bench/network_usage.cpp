// The per-application flow path: parsing one tool output, recording one sample of deltas, and
// the history card's four queries on a 90-day database of about two million rows.
#include "network/NetworkMonitor.h"
#include "network/UsageDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 now = 1'700'006'400;

QByteArray nettopOutput(int processes, int connectionsEach) {
    QByteArray out = ",bytes_in,bytes_out,\n";
    for (int p = 0; p < processes; ++p) {
        out += "Process" + QByteArray::number(p) + "." + QByteArray::number(1000 + p) + ",0,0,\n";
        for (int c = 0; c < connectionsEach; ++c)
            out += "tcp4 192.168.1.20:" + QByteArray::number(40000 + c) + "<->93.184." + QByteArray::number(p % 250) +
                   "." + QByteArray::number(c) + ":443," + QByteArray::number(123456789 + c) + "," +
                   QByteArray::number(98765 + p) + ",\n";
    }
    return out + NetworkMonitor::completionLine + '\n';
}

void BM_ParseNettopOutput(benchmark::State& state) {
    const QByteArray output = nettopOutput(static_cast<int>(state.range(0)), 5);
    for (auto _ : state) benchmark::DoNotOptimize(NetworkMonitor::parseNettopOutput(output));
    state.SetBytesProcessed(state.iterations() * output.size());
    state.counters["lines"] = double(state.range(0) * 6 + 2);
}
BENCHMARK(BM_ParseNettopOutput)->Arg(40)->Arg(200)->Unit(benchmark::kMicrosecond);

QList<FlowDelta> deltas(int count) {
    QList<FlowDelta> out;
    for (int i = 0; i < count; ++i) {
        const QString ip = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        out.append({QStringLiteral("App%1").arg(i % 40), ip, i % 3 ? ip : QStringLiteral("host%1.example").arg(i),
                    uint64_t(1000 + i), uint64_t(10 + i)});
    }
    return out;
}

QString benchDirectory() {
    const QString dir = QDir::tempPath() + QStringLiteral("/pellmont-bench");
    QDir().mkpath(dir);
    return dir;
}

void BM_RecordSample(benchmark::State& state) {
    const QString path = benchDirectory() + QStringLiteral("/record.sqlite");
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    UsageDatabase db;
    db.open(path, now);
    const QList<FlowDelta> sample = deltas(static_cast<int>(state.range(0)));
    qint64 bucket = now - 86400;
    for (auto _ : state) {
        db.writeDeltas(sample, bucket);
        bucket += 60;  // each sample a new minute, as while recording
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RecordSample)->Arg(500)->Unit(benchmark::kMillisecond);

// 90 days of minutes with about 15 (application, address) rows each: 1.94 million rows. Built
// once and kept in the temporary folder.
QString historyDatabase() {
    const QString path = benchDirectory() + QStringLiteral("/history-90d.sqlite");
    if (QFile::exists(path)) return path;
    UsageDatabase db;
    db.open(path, now);
    QRandomGenerator random(42);
    QList<FlowDelta> minute;
    for (qint64 bucket = now - UsageDatabase::retentionSeconds + 60; bucket <= now; bucket += 60) {
        minute.clear();
        for (int i = 0; i < 15; ++i) {
            const int app = int(random.bounded(30));
            const QString ip = QStringLiteral("172.16.%1.%2").arg(app).arg(random.bounded(40));
            minute.append({QStringLiteral("App%1").arg(app), ip, ip, random.bounded(1u << 20), random.bounded(1u << 16)});
        }
        db.writeDeltas(minute, bucket);
    }
    return path;
}

// One reload of the history card: the series and the totals of one range.
void queryRange(benchmark::State& state, qint64 window, qint64 step) {
    UsageDatabase db;
    db.open(historyDatabase(), now);
    const bool series = state.range(0) == 0;
    for (auto _ : state) {
        if (series)
            benchmark::DoNotOptimize(db.queryBuckets(step, (now - window) / step * step, now));
        else
            benchmark::DoNotOptimize(db.queryAppTotals(now - window));
    }
    state.SetLabel(series ? "buckets" : "totals");
}

void BM_Query1h(benchmark::State& s) { queryRange(s, 3600, 60); }
void BM_Query24h(benchmark::State& s) { queryRange(s, 86400, 1800); }
void BM_Query7d(benchmark::State& s) { queryRange(s, 604800, 10800); }
void BM_Query30d(benchmark::State& s) { queryRange(s, 2592000, 43200); }
BENCHMARK(BM_Query1h)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query24h)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query7d)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query30d)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
