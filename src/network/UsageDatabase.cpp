#include "network/UsageDatabase.h"

#include "network/Saturating.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char* const createEndpointUsage =
    "CREATE TABLE IF NOT EXISTS endpoint_usage (\n"
    "    bucket INTEGER NOT NULL,\n"
    "    app TEXT NOT NULL,\n"
    "    ip TEXT NOT NULL,\n"
    "    bytes_in INTEGER NOT NULL DEFAULT 0,\n"
    "    bytes_out INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (bucket, app, ip)\n"
    ")";

const char* const createHosts =
    "CREATE TABLE IF NOT EXISTS hosts (\n"
    "    ip TEXT PRIMARY KEY,\n"
    "    host TEXT NOT NULL\n"
    ")";

const char* const upsertUsage =
    "INSERT INTO endpoint_usage (bucket, app, ip, bytes_in, bytes_out) VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(bucket, app, ip) DO UPDATE SET\n"
    "    bytes_in = bytes_in + excluded.bytes_in,\n"
    "    bytes_out = bytes_out + excluded.bytes_out";

const char* const upsertHost =
    "INSERT INTO hosts (ip, host) VALUES (?, ?)\n"
    "ON CONFLICT(ip) DO UPDATE SET host = excluded.host";

// Minutes are summed first, in the primary key's order, so only their sums are regrouped.
const char* const selectBuckets =
    "SELECT (b / ?) * ?, SUM(i), SUM(o) FROM (\n"
    "    SELECT bucket AS b, SUM(bytes_in) AS i, SUM(bytes_out) AS o FROM endpoint_usage\n"
    "    WHERE bucket >= ?\n"
    "    GROUP BY bucket)\n"
    "GROUP BY 1";

// The rows of the period, in the primary key's order. They are summed per application and
// address in one pass below: a GROUP BY here would first sort every row of the period.
const char* const selectPeriodRows =
    "SELECT app, ip, bytes_in, bytes_out FROM endpoint_usage WHERE bucket >= ?";

const char* const selectHost = "SELECT host FROM hosts WHERE ip = ?";

int64_t clampToSigned(uint64_t value) {
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(std::min(value, limit));
}

uint64_t nonNegative(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

qint64 floorToMultiple(qint64 value, qint64 step) {
    qint64 q = value / step;
    if (value % step != 0 && value < 0) --q;
    return q * step;
}

}  // namespace

bool UsageDatabase::open(const QString& path, qint64 nowSeconds) {
    // The folder holds a browsing history: only its owner may enter it. A failure here shows
    // up as a failed open just below.
    Paths::ensurePrivateDirectory(QFileInfo(path).absolutePath());
    if (!db_.open(path)) return false;
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("DROP TABLE IF EXISTS app_usage");
    db_.exec(createEndpointUsage);
    db_.exec(createHosts);
    SqliteStatement prune = db_.prepare("DELETE FROM endpoint_usage WHERE bucket < ?");
    prune.bind(1, static_cast<int64_t>(nowSeconds - retentionSeconds));
    prune.stepDone();
    return true;
}

void UsageDatabase::writeDeltas(const QList<FlowDelta>& deltas, qint64 bucket) {
    if (!db_.isOpen()) return;
    db_.exec("BEGIN");
    bool prepared = false;
    {
        SqliteStatement usage = db_.prepare(upsertUsage);
        SqliteStatement host = usage.isValid() ? db_.prepare(upsertHost) : SqliteStatement();
        prepared = usage.isValid() && host.isValid();
        if (prepared) {
            for (const FlowDelta& delta : deltas) {
                usage.reset();
                usage.bind(1, static_cast<int64_t>(bucket));
                usage.bind(2, delta.app);
                usage.bind(3, delta.ip);
                usage.bind(4, clampToSigned(delta.inBytes));
                usage.bind(5, clampToSigned(delta.outBytes));
                usage.stepDone();
                if (delta.host != delta.ip) {
                    host.reset();
                    host.bind(1, delta.ip);
                    host.bind(2, delta.host);
                    host.stepDone();
                }
            }
        }
    }  // both statements are finalized before the transaction ends
    db_.exec(prepared ? "COMMIT" : "ROLLBACK");
}

QList<UsageBucket> UsageDatabase::queryBuckets(qint64 step, qint64 start, qint64 end) {
    std::map<qint64, ByteCounts> sums;
    {
        SqliteStatement query = db_.prepare(selectBuckets);
        if (query.isValid()) {
            query.bind(1, static_cast<int64_t>(step));
            query.bind(2, static_cast<int64_t>(step));
            query.bind(3, static_cast<int64_t>(start));
            while (query.stepRow())
                sums[query.columnInt64(0)] = {nonNegative(query.columnInt64(1)), nonNegative(query.columnInt64(2))};
        }
    }
    QList<UsageBucket> series;
    if (start > end) return series;
    series.reserve(static_cast<qsizetype>((end - start) / step + 1));
    for (qint64 t = start; t <= end; t += step) {
        const auto found = sums.find(t);
        const ByteCounts bytes = found == sums.end() ? ByteCounts{} : found->second;
        series.append({t, QDateTime::fromSecsSinceEpoch(t, Qt::UTC), bytes.inBytes, bytes.outBytes});
    }
    return series;
}

QList<AppUsageTotal> UsageDatabase::queryAppTotals(qint64 sinceSeconds) {
    struct Sum {
        QString app;
        QString ip;
        uint64_t in = 0;
        uint64_t out = 0;
    };
    std::vector<Sum> sums;  // in order of first appearance
    {
        SqliteStatement rows = db_.prepare(selectPeriodRows);
        if (rows.isValid()) {
            rows.bind(1, static_cast<int64_t>(sinceSeconds));
            std::unordered_map<std::string, size_t> index;
            std::string key;
            while (rows.stepRow()) {
                const std::optional<std::string_view> app = rows.columnBytes(0);
                const std::optional<std::string_view> ip = rows.columnBytes(1);
                if (!app || !ip) continue;
                key.assign(std::to_string(app->size())).append(1, ':').append(*app).append(*ip);
                auto [it, inserted] = index.try_emplace(key, sums.size());
                if (inserted)
                    sums.push_back({QString::fromUtf8(app->data(), qsizetype(app->size())),
                                    QString::fromUtf8(ip->data(), qsizetype(ip->size()))});
                Sum& sum = sums[it->second];
                sum.in = saturatingAdd(sum.in, nonNegative(rows.columnInt64(2)));
                sum.out = saturatingAdd(sum.out, nonNegative(rows.columnInt64(3)));
            }
        }
    }
    QHash<QString, QString> hostOf;
    {
        SqliteStatement host = db_.prepare(selectHost);
        for (const Sum& sum : sums) {
            if (hostOf.contains(sum.ip)) continue;
            QString name = sum.ip;
            if (host.isValid()) {
                host.reset();
                host.bind(1, sum.ip);
                if (host.stepRow()) name = host.columnText(0).value_or(sum.ip);
            }
            hostOf.insert(sum.ip, name);
        }
    }
    QList<QString> order;  // first appearance, so the result's order is stable
    QHash<QString, QList<EndpointUsageTotal>> byApp;
    for (const Sum& sum : sums) {
        auto it = byApp.find(sum.app);
        if (it == byApp.end()) {
            order.append(sum.app);
            it = byApp.insert(sum.app, {});
        }
        it->append({sum.ip, sum.ip, hostOf.value(sum.ip), sum.in, sum.out});
    }
    const auto total = [](uint64_t in, uint64_t out) { return saturatingAdd(in, out); };
    QList<AppUsageTotal> apps;
    apps.reserve(order.size());
    for (const QString& name : order) {
        QList<EndpointUsageTotal>& endpoints = byApp[name];
        std::stable_sort(endpoints.begin(), endpoints.end(), [&](const EndpointUsageTotal& a, const EndpointUsageTotal& b) {
            return total(a.bytesIn, a.bytesOut) > total(b.bytesIn, b.bytesOut);
        });
        AppUsageTotal app{name, name, 0, 0, {}};
        for (const EndpointUsageTotal& e : endpoints) {
            app.bytesIn = saturatingAdd(app.bytesIn, e.bytesIn);
            app.bytesOut = saturatingAdd(app.bytesOut, e.bytesOut);
        }
        if (endpoints.size() > endpointLimit) endpoints.resize(endpointLimit);
        app.endpoints = std::move(endpoints);
        apps.append(std::move(app));
    }
    std::stable_sort(apps.begin(), apps.end(), [&](const AppUsageTotal& a, const AppUsageTotal& b) {
        return total(a.bytesIn, a.bytesOut) > total(b.bytesIn, b.bytesOut);
    });
    return apps;
}

qint64 UsageDatabase::bucketOf(const QDateTime& at) {
    return floorToMultiple(at.toMSecsSinceEpoch() / 1000, 60);
}

UsageDatabase::SeriesBounds UsageDatabase::seriesBounds(const QDateTime& since, qint64 bucketSeconds,
                                                        const QDateTime& now) {
    const qint64 step = bucketSeconds > 60 ? bucketSeconds : 60;
    return {step, floorToMultiple(since.toMSecsSinceEpoch() / 1000, step), now.toMSecsSinceEpoch() / 1000};
}
