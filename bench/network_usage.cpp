// The per-application flow path: parsing one tool output, recording one sample of deltas, the
// history card's four queries on a 90-day database of about two million rows (through the
// roll-ups and from the minutes alone), and the first open of a month of minutes written before
// the roll-ups existed.
#include "network/NetworkMonitor.h"
#include "network/UsageDatabase.h"
#include "support/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace {

// Times the parsing of flow output, the writing of deltas, the history queries and the first
// roll-up of an old database, on generated data. The databases live in one temporary folder; the
// two large ones are built on first use and then reused, while the others start afresh. This fixed
// time stands in for the clock, so the kept files stay in range on later runs. It is a multiple of
// 86400 and so of every query step below.
constexpr qint64 now = 1'700'006'400;

// Builds a header, then for each process one line with zero bytes followed by its connections,
// which carry the byte counts, and last the completion line.
QByteArray nettopOutput(int processes, int connectionsEach) {
    QByteArray out = ",bytes_in,bytes_out,\n";
    for (int p = 0; p < processes; ++p) {
        out += "Process" + QByteArray::number(p) + "." + QByteArray::number(1000 + p) + ",0,0,\n";
        for (int c = 0; c < connectionsEach; ++c)
            out += "tcp4 192.168.1.20:" + QByteArray::number(40000 + c) + "<->93.184." +
                   QByteArray::number(p % 250) + "." + QByteArray::number(c) + ":443," +
                   QByteArray::number(123456789 + c) + "," + QByteArray::number(98765 + p) + ",\n";
    }
    return out + NetworkMonitor::completionLine + '\n';
}

void BM_ParseNettopOutput(benchmark::State& state) {
    const QByteArray output = nettopOutput(static_cast<int>(state.range(0)), 5);
    for (auto _ : state) benchmark::DoNotOptimize(NetworkMonitor::parseNettopOutput(output));
    state.SetBytesProcessed(state.iterations() * output.size());
    // Each process gives one line and its 5 connections, and the header and completion line add 2:
    // 40 processes make 242 lines.
    state.counters["lines"] = double(state.range(0) * 6 + 2);
}
BENCHMARK(BM_ParseNettopOutput)->Arg(40)->Arg(200)->Unit(benchmark::kMicrosecond);

// Makes deltas with distinct addresses, spread over 40 applications, by splitting the index into
// three octets: 300 gives 10.0.1.44. Every third one has a host name that differs from its
// address; the others repeat the address.
QList<FlowDelta> deltas(int count) {
    QList<FlowDelta> out;
    for (int i = 0; i < count; ++i) {
        const QString ip =
            QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        out.append({QStringLiteral("App%1").arg(i % 40), ip,
                    i % 3 ? ip : QStringLiteral("host%1.example").arg(i), uint64_t(1000 + i),
                    uint64_t(10 + i)});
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
    // SQLite's side files go with the database, so nothing from an earlier run is left to be read
    // back into the new file.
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
    // Existence is the only test, so a change to the generator below shows only after the file is
    // deleted.
    if (QFile::exists(path)) return path;
    UsageDatabase db;
    db.open(path, now);
    // A fixed seed gives the same rows whenever the file is rebuilt, which keeps results
    // comparable.
    QRandomGenerator random(42);
    QList<FlowDelta> minute;
    // Starts one minute inside the retention period. The 15 draws of a minute may hit the same
    // application and address twice, so it can hold fewer distinct pairs.
    for (qint64 bucket = now - UsageDatabase::retentionSeconds + 60; bucket <= now; bucket += 60) {
        minute.clear();
        for (int i = 0; i < 15; ++i) {
            const int app = int(random.bounded(30));
            const QString ip = QStringLiteral("172.16.%1.%2").arg(app).arg(random.bounded(40));
            minute.append({QStringLiteral("App%1").arg(app), ip, ip, random.bounded(1u << 20),
                           random.bounded(1u << 16)});
        }
        db.writeDeltas(minute, bucket);
    }
    return path;
}

// One reload of the history card: the series (0) or the totals (1) of one range, through the
// roll-ups (0) or from the minutes alone (1).
void queryRange(benchmark::State& state, qint64 window, qint64 step) {
    // Opening, and building the history when it is not there yet, happens before the loop and is
    // not timed.
    UsageDatabase db;
    db.open(historyDatabase(), now);
    const bool series = state.range(0) == 0;
    const auto source =
        state.range(1) == 0 ? UsageDatabase::Source::best : UsageDatabase::Source::minutes;
    // The series start is rounded down to a whole step so that the buckets line up; the totals
    // take the exact start of the window.
    for (auto _ : state) {
        if (series)
            benchmark::DoNotOptimize(
                db.queryBuckets(step, (now - window) / step * step, now, nullptr, source));
        else
            benchmark::DoNotOptimize(db.queryAppTotals(now - window, nullptr, source));
    }
    state.SetLabel(std::string(series ? "buckets" : "totals") +
                   (state.range(1) == 0 ? " rolled up" : " minutes"));
}

// The step grows with the window to keep the series short: these four span 60, 48, 56 and 60
// steps.
void BM_Query1h(benchmark::State& s) { queryRange(s, 3600, 60); }
void BM_Query24h(benchmark::State& s) { queryRange(s, 86400, 1800); }
void BM_Query7d(benchmark::State& s) { queryRange(s, 604800, 10800); }
void BM_Query30d(benchmark::State& s) { queryRange(s, 2592000, 43200); }
// The product runs all four pairings: series or totals, each through the roll-ups and from the
// minutes.
BENCHMARK(BM_Query1h)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query24h)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query7d)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query30d)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// A month of minutes (100 pairs each, 4.3 million rows) in the plain layout, as an earlier
// version left it; each iteration opens a fresh copy, which rolls it up.
void BM_OpenRollsUpAMonth(benchmark::State& state) {
    const QString plain = benchDirectory() + QStringLiteral("/month-plain.sqlite");
    if (!QFile::exists(plain)) {
        // Written with SQLite directly, because the file must not have the roll-ups that opening
        // it through UsageDatabase creates.
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(plain).constData(), &raw);
        // The closing BEGIN leaves a transaction open until the COMMIT after the loop; without it
        // each of the millions of inserts would be committed on its own.
        sqlite3_exec(raw,
                     "CREATE TABLE endpoint_usage (bucket INTEGER NOT NULL, app TEXT NOT NULL, ip "
                     "TEXT NOT NULL, "
                     "bytes_in INTEGER NOT NULL DEFAULT 0, bytes_out INTEGER NOT NULL DEFAULT 0, "
                     "PRIMARY KEY (bucket, app, ip)); CREATE TABLE hosts (ip TEXT PRIMARY KEY, "
                     "host TEXT NOT NULL); "
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO endpoint_usage VALUES (?, ?, ?, ?, ?)", -1, &insert,
                           nullptr);
        QRandomGenerator random(7);
        // Both ends are included: 30 * 1440 + 1 = 43201 minutes of 100 pairs make 4320100 rows.
        for (qint64 bucket = now - 30 * 86400; bucket <= now; bucket += 60)
            for (int pair = 0; pair < 100; ++pair) {
                // Pairs 0 to 99 fall to app0 to app4, 20 each. The address differs for each pair,
                // so the primary key never repeats within a minute.
                const QByteArray app = "app" + QByteArray::number(pair / 20);
                const QByteArray ip = "203.0.113." + QByteArray::number(pair);
                // A statement that has been stepped must be reset before new values can be bound;
                // on the first pass this does nothing.
                sqlite3_reset(insert);
                sqlite3_bind_int64(insert, 1, bucket);
                // SQLITE_TRANSIENT makes SQLite copy the text, as these arrays are gone after each
                // pass.
                sqlite3_bind_text(insert, 2, app.constData(), int(app.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, ip.constData(), int(ip.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 4, random.bounded(1 << 20));
                sqlite3_bind_int64(insert, 5, random.bounded(1 << 16));
                sqlite3_step(insert);
            }
        // sqlite3_close refuses to close a connection that still has an unfinalized statement.
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    const QString copy = benchDirectory() + QStringLiteral("/month-open.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite, so the last iteration's rolled-up copy has to go first.
        // Removal and copying stay outside the timing.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(copy + QLatin1String(suffix));
        QFile::copy(plain, copy);
        state.ResumeTiming();
        UsageDatabase db;
        db.open(copy, now);
        // Fails the benchmark if the open did not do the work it is meant to time.
        if (!db.hasRollups()) state.SkipWithError("not rolled up");
        db.close();
    }
}
BENCHMARK(BM_OpenRollsUpAMonth)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv); }
