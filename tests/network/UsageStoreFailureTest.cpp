// The usage store over a database that fails: what it reports, what it keeps and what it
// writes once the database accepts writes again.
#include "network/NetworkUsageStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <ostream>

// Readable failures: SQLite's texts instead of bytes.
static void PrintTo(const UsageStoreHealth& h, std::ostream* os) {
    *os << "recording \"" << h.recordingError.toStdString() << "\", reading \""
        << h.readingError.toStdString() << '"';
}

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
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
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
            path, [s = seconds] { return QDateTime::fromSecsSinceEpoch(s->load(), Qt::UTC); },
            options);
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
        mounted = ::mount("tmpfs", where.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=512k,mode=0700") == 0;
    }
    bool remount(bool readOnly) {
        return ::mount("tmpfs", where.toUtf8().constData(), "tmpfs",
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                       "size=512k") == 0;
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

// What the file at `path` itself holds, read by a connection of its own: the minutes with rows
// and the bytes received in them.
struct FileContents {
    int minutes = -1;  // -1: not readable as a usage database
    uint64_t bytesIn = 0;
    friend bool operator==(const FileContents&, const FileContents&) = default;
};

FileContents contents(const QString& path) {
    FileContents out;
    if (!QFile::exists(path)) return out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT COUNT(DISTINCT bucket), TOTAL(bytes_in) FROM endpoint_usage",
                               -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            out.minutes = sqlite3_column_int(s, 0);
            out.bytesIn = static_cast<uint64_t>(sqlite3_column_double(s, 1));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

std::ostream& operator<<(std::ostream& os, const FileContents& c) {
    return os << c.minutes << " minutes, " << c.bytesIn << " bytes in";
}

// Leaves the write-ahead log and its index beside the database, as a program that ended without
// closing its connection does; with them there, SQLite opens the file read-only where it may not
// write, instead of failing.
void leaveLogBeside(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    EXPECT_EQ(sqlite3_exec(db, "SELECT COUNT(*) FROM endpoint_usage", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(QFile::exists(path + "-wal"));
}

bool setWritable(const QStringList& paths, bool writable) {
    bool ok = true;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::ReadUser;
        if (info.isDir()) mode |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (writable) mode |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
        ok = QFile::setPermissions(p, mode) && ok;
    }
    return ok;
}

}  // namespace

// Each case makes the database fail in its own way, checks what the store says, then clears the
// fault: the samples kept meanwhile are written with the next one.
TEST(UsageStoreFailures, ReportedOnceKeptInMemoryAndWrittenOnceCleared) {
    struct Case {
        const char* name;
        const char* error;                           // SQLite's own text
        bool readingFails;                           // whether reading fails too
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
             return sqlite3_exec(*holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) ==
                    SQLITE_OK;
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
        const FileContents held = contents(f.path);

        f.record(1000);
        EXPECT_EQ(f.recordedIn(), 0u);
        EXPECT_EQ(f.store->health().recordingError, c.error);
        EXPECT_EQ(f.store->health().readingError, c.readingFails ? c.error : "");
        f.later(60);
        f.record(200);  // a retry, and a second minute kept
        f.later(60);
        f.record(30);
        f.recordedIn();
        if (c.readingFails)
            EXPECT_EQ(digest(f.path), before);  // an unreadable file is never rewritten
        else
            EXPECT_EQ(contents(f.path), held);  // a readable one keeps what it holds
        const QStringList warnings = log.taken();
        ASSERT_EQ(warnings.filter("recording failed").size(), 1)
            << warnings.join('\n').toStdString();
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

// The store starts where the file can only be read. Once it can be written again, the next write
// goes through a fresh connection, and the minutes kept meanwhile reach the file.
TEST(UsageStoreFailures, StartedReadOnlyRecoversOnceWritable) {
    struct Case {
        const char* name;
        std::function<bool(StoreFixture&)> breakIt;  // false: cannot be set up here
        std::function<void(StoreFixture&)> clearIt;
    };
    std::shared_ptr<SmallFileSystem> small;
    const Case cases[] = {
        {"read-only file system",
         [&small](StoreFixture& f) {
             if (!storeOnSmallFileSystem(f, small)) return false;
             f.record(1);
             f.recordedIn();
             f.store.reset();
             leaveLogBeside(f.path);
             return small->remount(true);
         },
         [&small](StoreFixture&) { ASSERT_TRUE(small->remount(false)); }},
        // The owner's modes do not hold back root.
        {"read-only file and folder",
         [](StoreFixture& f) {
             if (::geteuid() == 0) return false;
             f.make();
             f.record(1);
             f.recordedIn();
             f.store.reset();
             leaveLogBeside(f.path);
             return setWritable({f.path, f.path + "-wal", f.path + "-shm", f.dir.path()}, false);
         },
         [](StoreFixture& f) {
             ASSERT_TRUE(
                 setWritable({f.dir.path(), f.path, f.path + "-wal", f.path + "-shm"}, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        LogCapture log;
        if (!c.breakIt(f)) {
            std::printf("skipped here: %s\n", c.name);
            continue;
        }
        f.make();
        EXPECT_EQ(f.recordedIn(), 1u);  // read as it stands
        for (uint64_t in : {1000, 200, 30}) {
            f.later(60);
            f.record(in);
        }
        EXPECT_EQ(f.recordedIn(), 1u);
        EXPECT_EQ(f.store->health().recordingError, "attempt to write a readonly database");
        EXPECT_EQ(f.store->health().readingError, "");

        c.clearIt(f);
        f.later(60);
        f.record(4);
        EXPECT_EQ(f.recordedIn(), 1235u);
        EXPECT_EQ(f.store->health(), UsageStoreHealth{});
        EXPECT_EQ(contents(f.path), (FileContents{5, 1235}));
        f.store.reset();
        small.reset();
    }
}

// The file is moved away, or a backup is put in its place, while the store runs: the writes after
// that reach the file that the path names, and the one moved away keeps what it had.
TEST(UsageStoreFailures, WritesFollowTheFileThePathNames) {
    struct Case {
        const char* name;
        bool restore;  // a backup is put at the path; else nothing is
        FileContents atPath;
        FileContents movedAway;
    };
    const Case cases[] = {
        {"moved away", false, {2, 34}, {2, 1200}},
        {"backup restored over it", true, {3, 1034}, {2, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.make();
        f.record(1000);
        ASSERT_EQ(f.recordedIn(), 1000u);
        const QString backup = f.dir.path() + "/backup.sqlite";
        {
            sqlite3* db = nullptr;
            sqlite3_open(f.path.toUtf8().constData(), &db);
            ASSERT_EQ(sqlite3_exec(db, ("VACUUM INTO '" + backup.toUtf8() + "'").constData(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        f.later(60);
        f.record(200);
        ASSERT_EQ(f.recordedIn(), 1200u);

        const QString moved = f.dir.path() + "/moved.sqlite";
        ASSERT_TRUE(QFile::rename(f.path, moved));
        if (c.restore) {
            ASSERT_TRUE(QFile::rename(backup, f.path));
        }
        for (uint64_t in : {30, 4}) {
            f.later(60);
            f.record(in);
        }
        EXPECT_EQ(f.recordedIn(), c.atPath.bytesIn);
        EXPECT_EQ(f.store->health(), UsageStoreHealth{});
        EXPECT_EQ(contents(f.path), c.atPath);
        f.store.reset();
        EXPECT_EQ(contents(f.path), c.atPath);
        EXPECT_EQ(contents(moved), c.movedAway);
    }
}

// Another process holds the write lock past the busy timeout while the store opens the file, and
// still at the first write. Once it lets go, the next write prunes the file and brings the
// roll-ups up to date, so ranges are read from them again and the next start finds them good.
TEST(UsageStoreFailures, RollupsMissedAtOpenAreCaughtUpByTheNextWrite) {
    constexpr qint64 day = 86400;
    StoreFixture f;
    f.make();
    f.record(1000);  // older than 90 days by the time the store opens again
    f.recordedIn();
    f.store.reset();
    f.later(91 * day);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(f.path.toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    f.make();
    f.record(7);
    EXPECT_EQ(f.recordedIn(), 0u);
    EXPECT_EQ(f.store->health().recordingError, "database is locked");
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    f.later(60);
    f.record(5);
    EXPECT_EQ(f.recordedIn(), 12u);
    EXPECT_EQ(f.store->health(), UsageStoreHealth{});
    const QStringList warnings = log.taken();
    EXPECT_EQ(warnings.filter("pruning and summing the minutes failed").size(), 1)
        << warnings.join('\n').toStdString();
    f.store.reset();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(f.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const auto scalar = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        const int64_t v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    };
    EXPECT_EQ(scalar("SELECT TOTAL(bytes_in) FROM endpoint_usage"), 12);  // the old minute pruned
    EXPECT_EQ(scalar("SELECT stale FROM endpoint_usage_rollup"), 0);
    EXPECT_EQ(scalar("SELECT TOTAL(bytes_in) FROM endpoint_usage_30m"), 12);
    sqlite3_close(db);
}

// Quitting writes what is still in memory through a connection that is open, and opens none: the
// open of a large file (and summing its minutes) is no work for a program that is quitting.
TEST(UsageStoreFailures, QuittingWritesOnlyThroughAnOpenConnection) {
    struct Case {
        const char* name;
        bool openAtQuit;
    };
    for (const Case& c :
         {Case{"lock let go before quitting", true}, Case{"file could not be opened", false}}) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        sqlite3* holder = nullptr;
        if (c.openAtQuit) {
            f.make();
            f.recordedIn();  // created
            ASSERT_EQ(sqlite3_open(f.path.toUtf8().constData(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        } else {
            ASSERT_TRUE(QDir().mkpath(f.path));
            f.make();
        }
        f.record(1000);
        EXPECT_EQ(f.recordedIn(), 0u);
        ASSERT_NE(f.store->health().recordingError, "");
        // Cleared, and the retry time has come, but no sample comes before the quit.
        if (holder) {
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        } else {
            ASSERT_TRUE(QDir().rmdir(f.path));
        }
        f.later(60);
        f.store->close();
        if (c.openAtQuit)
            EXPECT_EQ(contents(f.path), (FileContents{1, 1000}));
        else
            EXPECT_FALSE(QFile::exists(f.path));
        f.store.reset();
    }
}
