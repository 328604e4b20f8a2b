// The usage store over a database that fails: what it reports, what it keeps and what it
// writes once the database accepts writes again.
#include "network/NetworkUsageStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace {

constexpr qint64 start = 1'700'006'400;

// Warnings of the network category, from whichever thread logs them.
struct LogCapture {
    static inline std::mutex mutex;
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    LogCapture() {
        std::lock_guard lock(mutex);
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && QByteArray(context.category) == "pellmont.network") {
                std::lock_guard lock(mutex);
                lines << text;
            }
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QStringList taken() const {
        std::lock_guard lock(mutex);
        return lines;
    }
};

struct StoreFixture {
    QTemporaryDir dir;
    QString path = dir.path() + "/network-usage.sqlite";
    std::shared_ptr<std::atomic<qint64>> seconds = std::make_shared<std::atomic<qint64>>(start);
    std::unique_ptr<NetworkUsageStore> store;

    void make() {
        NetworkUsageStore::Options options;
        options.busyTimeoutMs = 50;
        store = std::make_unique<NetworkUsageStore>(
            path, [s = seconds] { return QDateTime::fromSecsSinceEpoch(s->load(), Qt::UTC); }, options);
    }
    QDateTime now() const { return QDateTime::fromSecsSinceEpoch(seconds->load(), Qt::UTC); }
    void later(qint64 by) { *seconds += by; }
    void record(uint64_t in) { store->record({{"curl", "10.0.0.1", "10.0.0.1", in, 0}}, now()); }
    // The bytes recorded over the last hour; the health is up to date once it returns.
    uint64_t recordedIn() {
        uint64_t in = 0;
        bool done = false;
        QObject receiver;
        store->loadTotals(now().addSecs(-3600), &receiver, [&](QList<AppUsageTotal> totals) {
            for (const AppUsageTotal& t : totals) in += t.bytesIn;
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        return in;
    }
};

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A small tmpfs of our own, where this test may mount one (as root); gone at the end.
struct SmallFileSystem {
    QString where;
    bool mounted = false;
    explicit SmallFileSystem(const QString& at) : where(at) {
        QDir().mkpath(where);
        mounted = ::mount("tmpfs", where.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0700") == 0;
    }
    bool remount(bool readOnly) {
        return ::mount("tmpfs", where.toUtf8().constData(), "tmpfs",
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), "size=512k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted) ::umount2(where.toUtf8().constData(), MNT_DETACH);
    }
};

// A store with its database created on a small file system of its own; false where none can be
// mounted here.
bool storeOnSmallFileSystem(StoreFixture& f, std::shared_ptr<SmallFileSystem>& small) {
    small = std::make_shared<SmallFileSystem>(f.dir.path() + "/small");
    if (!small->mounted) return false;
    f.path = small->where + "/network-usage.sqlite";
    f.make();
    f.recordedIn();
    return true;
}

// Fills the file system that holds `path` to the last byte.
void fill(const QString& path) {
    QFile filler(path);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();
}

}  // namespace

// Each case makes the database fail in its own way, checks what the store says, then clears the
// fault: the samples kept meanwhile are written with the next one.
TEST(UsageStoreFailures, ReportedOnceKeptInMemoryAndWrittenOnceCleared) {
    struct Case {
        const char* name;
        const char* error;          // SQLite's own text
        bool readingFails;          // whether reading fails too
        std::function<bool(StoreFixture&)> breakIt;  // false: cannot be set up here
        std::function<void(StoreFixture&)> clearIt;
    };
    std::shared_ptr<sqlite3*> holder = std::make_shared<sqlite3*>(nullptr);
    std::shared_ptr<SmallFileSystem> small;
    const Case cases[] = {
        {"corrupt file", "file is not a database", true,
         [](StoreFixture& f) {
             QFile file(f.path);
             file.open(QIODevice::WriteOnly);
             for (int i = 0; i < 10000; ++i) file.write("not a database row\n");
             return true;
         },
         [](StoreFixture& f) { QFile::remove(f.path); }},
        {"folder in its place", "unable to open database file", true,
         [](StoreFixture& f) { return QDir().mkpath(f.path); },
         [](StoreFixture& f) { QDir().rmdir(f.path); }},
        {"write lock held by another process", "database is locked", false,
         [holder](StoreFixture& f) {
             f.make();
             f.recordedIn();  // created
             sqlite3_open(f.path.toUtf8().constData(), holder.get());
             return sqlite3_exec(*holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
         },
         [holder](StoreFixture&) {
             sqlite3_exec(*holder, "COMMIT", nullptr, nullptr, nullptr);
             sqlite3_close(*holder);
         }},
        {"full disk", "database or disk is full", false,
         [&small](StoreFixture& f) {
             if (!storeOnSmallFileSystem(f, small)) return false;
             fill(small->where + "/filler");
             return true;
         },
         [&small](StoreFixture&) { QFile::remove(small->where + "/filler"); }},
        // SQLite cannot even read a write-ahead-log database where it may not write.
        {"read-only file system", "unable to open database file", true,
         [&small](StoreFixture& f) {
             if (!storeOnSmallFileSystem(f, small)) return false;
             f.store.reset();
             if (!small->remount(true)) return false;
             f.make();
             return true;
         },
         [&small](StoreFixture&) { small->remount(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        LogCapture log;
        if (!c.breakIt(f)) {
            std::printf("skipped here: %s\n", c.name);
            continue;
        }
        if (!f.store) f.make();
        const QByteArray before = digest(f.path);

        f.record(1000);
        EXPECT_EQ(f.recordedIn(), 0u);
        EXPECT_EQ(f.store->health().recordingError, c.error);
        EXPECT_EQ(f.store->health().readingError, c.readingFails ? c.error : "");
        f.later(60);
        f.record(200);  // a retry, and a second minute kept
        f.later(60);
        f.record(30);
        f.recordedIn();
        EXPECT_EQ(digest(f.path), before);  // an unreadable file is never rewritten
        const QStringList warnings = log.taken();
        ASSERT_EQ(warnings.filter("recording failed").size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings.filter("recording failed").first().contains(c.error));

        c.clearIt(f);
        f.later(60);
        f.record(4);
        EXPECT_EQ(f.recordedIn(), 1234u);
        EXPECT_EQ(f.store->health(), UsageStoreHealth{});
        f.store.reset();
        small.reset();
    }
}

TEST(UsageStoreFailures, OnlyTheNewestMinutesAreKept) {
    StoreFixture f;
    QDir().mkpath(f.path);  // nothing can be written
    f.make();
    for (int minute = 0; minute < 15; ++minute) {
        f.record(uint64_t{1} << minute);
        f.later(60);
    }
    EXPECT_EQ(f.recordedIn(), 0u);  // the records have run
    QDir().rmdir(f.path);
    f.later(60);
    f.record(0);
    // Ten minutes: 6 to 14 of the fifteen and the last one; the oldest six went.
    EXPECT_EQ(f.recordedIn(), (uint64_t{1} << 15) - (uint64_t{1} << 6));
}
