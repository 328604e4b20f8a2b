// The Linux readers behind the load monitors, pointed at a fixture tree.
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxMemoryStatsReader.h"
#include "platform/linux/LinuxProcessInfoReader.h"
#include "platform/linux/LinuxProcessorLoadReader.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "monitors/MemoryMonitor.h"
#include "platform/ProcessRunner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <sys/mman.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

namespace {
std::string root() { return TestSupport::fixture(QStringLiteral("load-monitors")).toStdString(); }
constexpr uint64_t KiB = 1024;
constexpr uint64_t GiB = 1024ull * 1024 * 1024;
}  // namespace

TEST(LinuxProcessorLoadReader, MapsTheStatesOfEachProcessor) {
    LinuxProcessorLoadReader reader(root());
    std::vector<ProcessorTicks> ticks;
    ASSERT_TRUE(reader.readProcessorTicks(ticks));
    ASSERT_EQ(ticks.size(), 2u);  // the machine-wide "cpu" line is not a processor
    EXPECT_EQ(ticks[0].user, 1393280u);
    EXPECT_EQ(ticks[0].nice, 32966u);
    EXPECT_EQ(ticks[0].system, 572056u + 0u + 17875u);  // system + irq + softirq
    EXPECT_EQ(ticks[0].idle, 13343292u + 6130u);        // idle + iowait
    EXPECT_EQ(ticks[1].user, 4294967295u);
    EXPECT_EQ(ticks[1].system, 15u);
    EXPECT_EQ(ticks[1].idle, 24u);

    // Counters above 32 bits keep their low 32 bits; steal and guest are left out.
    ASSERT_TRUE(LinuxProcessorLoadReader::parse(
        "cpu  1 2 3 4\ncpu0 4294967306 1 2 3 4 5 6 700 800 900\nintr 5\n", ticks));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].user, 10u);
    EXPECT_EQ(ticks[0].system, 2u + 5u + 6u);
    EXPECT_EQ(ticks[0].idle, 3u + 4u);
}

TEST(LinuxProcessorLoadReader, FailsWithoutTheFileOrOnATruncatedLine) {
    std::vector<ProcessorTicks> ticks;
    LinuxProcessorLoadReader missing("/nonexistent-root");
    EXPECT_FALSE(missing.readProcessorTicks(ticks));
    EXPECT_FALSE(LinuxProcessorLoadReader::parse("cpu0 1 2\n", ticks));
}

TEST(LinuxMemoryStatsReader, MapsMeminfoFields) {
    LinuxMemoryStatsReader reader(root());
    const auto s = reader.readMemoryStats();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->physicalBytes, 16 * GiB);
    // Anonymous pages count whichever list they are on; "Active" (mostly page cache) does not.
    EXPECT_EQ(s->activeBytes, 4 * GiB);
    EXPECT_EQ(s->compressedBytes, 1 * GiB);
    // MemTotal - MemAvailable is 7 GiB: what active and compressed leave of it.
    EXPECT_EQ(s->wiredBytes, 2 * GiB);
    EXPECT_EQ(reader.physicalMemory(), 16 * GiB);
    EXPECT_FALSE(LinuxMemoryStatsReader("/nonexistent-root").readMemoryStats());
}

TEST(LinuxMemoryStatsReader, UsedIsMemTotalLessMemAvailableSplitIntoThreeParts) {
    struct Case {
        const char* what;
        const char* meminfo;
        std::optional<MemoryStats> expected;  // active, wired, compressed, physical
    };
    const Case cases[] = {
        {"wired is what the rest leaves",
         "MemTotal: 1000 kB\nMemAvailable: 400 kB\nActive(anon): 100 kB\nInactive(anon): 200 "
         "kB\nZswap: 50 kB\n"
         "Unevictable: 7 kB\nSUnreclaim: 8 kB\nKernelStack: 9 kB\nPageTables: 10 kB\n",
         MemoryStats{300 * KiB, 250 * KiB, 50 * KiB, 1000 * KiB}},
        {"no zswap: nothing compressed",
         "MemTotal: 1000 kB\nMemAvailable: 400 kB\nActive(anon): 100 kB\nInactive(anon): 200 kB\n",
         MemoryStats{300 * KiB, 300 * KiB, 0, 1000 * KiB}},
        {"active and compressed beyond used: wired is 0, not negative",
         "MemTotal: 1000 kB\nMemAvailable: 800 kB\nActive(anon): 150 kB\nInactive(anon): 50 "
         "kB\nZswap: 30 kB\n",
         MemoryStats{200 * KiB, 0, 30 * KiB, 1000 * KiB}},
        {"more available than installed: nothing wired",
         "MemTotal: 1000 kB\nMemAvailable: 1200 kB\nActive(anon): 10 kB\nInactive(anon): 0 kB\n",
         MemoryStats{10 * KiB, 0, 0, 1000 * KiB}},
        {"no MemAvailable", "MemTotal: 1000 kB\nActive(anon): 100 kB\nInactive(anon): 0 kB\n",
         std::nullopt},
        {"no MemTotal", "MemAvailable: 400 kB\nActive(anon): 100 kB\nInactive(anon): 0 kB\n",
         std::nullopt},
        {"no anonymous lists", "MemTotal: 1000 kB\nMemAvailable: 400 kB\nActive: 100 kB\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto s = LinuxMemoryStatsReader::parse(c.meminfo);
        ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.what;
        if (!s) continue;
        EXPECT_EQ(s->activeBytes, c.expected->activeBytes) << c.what;
        EXPECT_EQ(s->wiredBytes, c.expected->wiredBytes) << c.what;
        EXPECT_EQ(s->compressedBytes, c.expected->compressedBytes) << c.what;
        EXPECT_EQ(s->physicalBytes, c.expected->physicalBytes) << c.what;
    }
}

namespace {
// The live statistics, keeping MemTotal - MemAvailable of the very text each reading parsed.
class RememberingMemoryReader : public MemoryStatsReader {
public:
    std::optional<MemoryStats> readMemoryStats() override {
        std::ifstream in("/proc/meminfo");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        uint64_t total = 0, available = 0;
        std::sscanf(text.c_str() + text.find("MemTotal:"), "MemTotal: %lu", &total);
        std::sscanf(text.c_str() + text.find("MemAvailable:"), "MemAvailable: %lu", &available);
        usedGB = static_cast<double>(total - available) / (1024.0 * 1024.0);
        return LinuxMemoryStatsReader::parse(text);
    }
    uint64_t physicalMemory() override { return LinuxMemoryStatsReader().physicalMemory(); }
    double usedGB = 0;  // MemTotal - MemAvailable of the last reading, what free(1) calls used
};
}  // namespace

TEST(LinuxMemoryStatsReader, ApplicationMemoryOnThisMachineCountsAsUsed) {
    auto reader = std::make_shared<RememberingMemoryReader>();
    MemoryMonitor monitor(reader, nullptr);
    // Each reading's used figure is MemTotal - MemAvailable of that same reading, within 2 % of
    // the installed memory (itemising the kernel's fields left it 3 % short on an idle machine).
    const auto compare = [&](const char* when) {
        const VMStatistics& v = monitor.statistics();
        EXPECT_NEAR(v.usedGB, reader->usedGB, 0.02 * v.totalGB) << when;
        EXPECT_NEAR(v.activeGB + v.wiredGB + v.compressedGB, v.usedGB, 1e-9) << when;
    };
    monitor.sample();
    compare("at rest");
    // A gibibyte written by this process shows as active. (The rise is not looked for in used:
    // what MemAvailable counts reclaimable moves with every other program's files.) Other
    // programs come and go meanwhile: one clean rise among a few tries is enough.
    constexpr size_t size = 1024ull * 1024 * 1024;
    double bestRise = 0;
    for (int attempt = 0; attempt < 5 && bestRise < 0.9; ++attempt) {
        monitor.sample();
        const double before = monitor.statistics().activeGB;
        void* block =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        std::memset(block, 0x5a, size);
        monitor.sample();
        bestRise = std::max(bestRise, monitor.statistics().activeGB - before);
        compare("with 1 GiB more in use");
        ::munmap(block, size);
    }
    EXPECT_GE(bestRise, 0.9);
}

TEST(LinuxProcessInfoReader, WalksUserProcessesAndSkipsTheRest) {
    LinuxProcessInfoReader reader(root());
    std::vector<int32_t> pids = reader.listAllPIDs();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 2, 3, 345, 400}));

    const uint64_t nsPerTick = 1000000000ull / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto init = reader.readProcess(1);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->cpuTimeNs, 200 * nsPerTick);                // utime 150 + stime 50
    EXPECT_EQ(init->physFootprintBytes, (3292 - 2268) * page);  // resident - shared
    EXPECT_EQ(init->name, QStringLiteral("systemd"));

    const auto odd = reader.readProcess(345);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->cpuTimeNs, 1234 * nsPerTick);
    EXPECT_EQ(odd->physFootprintBytes, 6 * page);
    EXPECT_EQ(odd->name, QStringLiteral("my (odd) name"));
    EXPECT_EQ(reader.readProcess(345)->cpuTimeNs, odd->cpuTimeNs);  // read again from open files

    EXPECT_FALSE(reader.readProcess(2));  // kernel threads
    EXPECT_FALSE(reader.readProcess(3));
    EXPECT_FALSE(reader.readProcess(400));  // vanished mid-read
    EXPECT_FALSE(reader.readProcess(9999));
    EXPECT_FALSE(reader.readProcess(0));

    // A kernel thread, once seen, is not listed again while its /proc entry stays.
    pids = reader.listAllPIDs();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int32_t>{1, 345, 400}));

    // Swap comes from status, for the processes asked about (9999 is gone).
    EXPECT_EQ(reader.readSwappedBytes({1, 345, 9999}),
              (std::vector<uint64_t>{1024 * KiB, 512 * KiB, 0}));
    EXPECT_EQ(LinuxProcessInfoReader("/nonexistent-root").readSwappedBytes({1}),
              std::vector<uint64_t>{0});
}

TEST(LinuxProcessInfoReader, ListsResidentSizesWithNamesAsTheKernelStatesThem) {
    LinuxProcessInfoReader reader(root());
    std::vector<ResidentSize> sizes{{"stale entry", 1}};
    ASSERT_TRUE(reader.listResidentSizes(sizes));
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    std::map<std::string, uint64_t> byName;
    for (const ResidentSize& r : sizes) byName[r.name] = r.bytes;
    // Kernel threads count too, with their names whole: "kworker/5:0-events", not "0-events".
    // 400 went away before its sizes could be read.
    EXPECT_EQ(byName, (std::map<std::string, uint64_t>{{"systemd", 3292 * page},
                                                       {"kthreadd", 0},
                                                       {"kworker/5:0-events", 0},
                                                       {"my (odd) name", 10 * page}}));
    std::vector<ResidentSize> none;
    EXPECT_FALSE(LinuxProcessInfoReader("/nonexistent-root").listResidentSizes(none));
}

TEST(LinuxProcessInfoReader, AProcessThatIsGoneIsNotReadFromItsOpenFiles) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    LinuxProcessInfoReader reader("/");
    EXPECT_TRUE(reader.readProcess(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(reader.readProcess(child));
}

namespace {
// `ps -axo rss=,comm=` grouped by name as it stands: KiB, one space, the name trimmed of
// blanks. ps itself is left out.
using Groups = std::map<QString, ProcessMemoryTotal>;
std::optional<Groups> psGroups() {
    const ProcessResult r = ProcessRunner::run(
        QStringLiteral("/bin/ps"), {QStringLiteral("-axo"), QStringLiteral("rss=,comm=")},
        std::chrono::seconds(30), {QStringLiteral("LC_ALL=C.UTF-8")});
    if (!r.started || r.timedOut) return std::nullopt;
    Groups groups;
    for (const QByteArray& line : r.output.split('\n')) {
        const QByteArray fields = line.trimmed();
        const qsizetype space = fields.indexOf(' ');
        if (space < 0) continue;
        bool ok = false;
        const uint64_t kib = fields.left(space).toULongLong(&ok);
        const QString name = QString::fromUtf8(fields.mid(space + 1).trimmed());
        if (!ok || name.isEmpty() || name == QStringLiteral("ps")) continue;
        groups[name].bytes += kib * 1024;
        groups[name].count += 1;
    }
    return groups;
}
}  // namespace

TEST(LinuxProcessInfoReader, ResidentSizesEqualWhatPsPrints) {
    // Processes come and go on a busy machine: only the names whose figures ps gave alike
    // before and after the walk are compared, over several tries. A name fails only when it
    // differs in two tries and never agrees, so a group that churned once is not a fault.
    LinuxProcessInfoReader reader("/");
    std::vector<ResidentSize> buffer;
    std::map<QString, int> differed;
    std::map<QString, QString> lastDifference;
    QSet<QString> agreed;
    size_t compared = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::optional<Groups> before = psGroups();
        ASSERT_TRUE(reader.listResidentSizes(buffer));
        const std::optional<Groups> after = psGroups();
        ASSERT_TRUE(before && after);
        const ProcessMemoryMap ours = MemoryMonitor::groupProcessMemory(buffer);
        bool clean = true;
        for (const auto& [name, total] : *before) {
            const auto later = after->find(name);
            if (later == after->end() || later->second.bytes != total.bytes ||
                later->second.count != total.count)
                continue;
            ++compared;
            const ProcessMemoryTotal mine = ours.value(name);
            if (mine.bytes == total.bytes && mine.count == total.count) {
                agreed.insert(name);
                continue;
            }
            clean = false;
            ++differed[name];
            lastDifference[name] = QStringLiteral("%1: ps %2 B x%3, walk %4 B x%5")
                                       .arg(name)
                                       .arg(total.bytes)
                                       .arg(total.count)
                                       .arg(mine.bytes)
                                       .arg(mine.count);
        }
        if (clean && compared > 0) break;
    }
    QStringList persistent;
    for (const auto& [name, times] : differed)
        if (times >= 2 && !agreed.contains(name)) persistent << lastDifference[name];
    EXPECT_GT(compared, 0u);
    EXPECT_TRUE(persistent.isEmpty()) << persistent.join(QLatin1Char('\n')).toStdString();
}
TEST(LinuxProcessInfoReader, ReadsThisProcess) {
    LinuxProcessInfoReader reader("/");
    const auto pids = reader.listAllPIDs();
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
    const auto self = reader.readProcess(::getpid());
    ASSERT_TRUE(self);
    EXPECT_GT(self->physFootprintBytes, 0u);
    EXPECT_EQ(self->name, QStringLiteral("test_platform"));
    char comm[64] = {};
    FILE* f = std::fopen("/proc/self/comm", "r");
    ASSERT_TRUE(f);
    ASSERT_TRUE(std::fgets(comm, sizeof comm, f));
    std::fclose(f);
    EXPECT_EQ(self->name.value_or(QString()) + QLatin1Char('\n'), QString::fromUtf8(comm));
}

TEST(LinuxBlockStorageStatsReader, CountsWholePhysicalDisksOnly) {
    LinuxBlockStorageStatsReader reader(root());
    std::vector<BlockStorageCounters> devices;
    ASSERT_TRUE(reader.readDeviceCounters(devices));
    // sda and nvme0n1; not the partition sda1, loop0, dm-0 or vdb (absent from /sys/block).
    ASSERT_EQ(devices.size(), 2u);
    uint64_t read = 0, written = 0;
    for (const auto& d : devices) {
        read += d.bytesRead.value_or(0);
        written += d.bytesWritten.value_or(0);
    }
    EXPECT_EQ(read, (2 + 6) * 512u);
    EXPECT_EQ(written, (4 + 8) * 512u);
    ASSERT_TRUE(reader.readDeviceCounters(devices));  // a second read gives the same
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_FALSE(LinuxBlockStorageStatsReader("/nonexistent-root").readDeviceCounters(devices));
}

TEST(StatvfsVolumeCapacityReader, TheTotalIsTheSizeAndRootsReserveIsNeitherUsedNorFree) {
    struct Case {
        unsigned long blocks, bfree, bavail, frsize;
        uint64_t total, used, free;
        double percent;
    } cases[] = {
        // 450 blocks reserved: used + free is 550 of 1000, and 600 of 950 users may fill.
        {1000, 400, 350, 4096, 1000 * 4096ull, 600 * 4096ull, 350 * 4096ull, 64},
        {1000, 400, 400, 512, 1000 * 512ull, 600 * 512ull, 400 * 512ull, 60},  // no reserve
        {1000, 30, 0, 4096, 1000 * 4096ull, 970 * 4096ull, 0, 100},            // full for users
        {1000, 999, 998, 4096, 1000 * 4096ull, 4096, 998 * 4096ull, 1},        // rounded up
        {0, 0, 0, 4096, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " " << c.bfree << " " << c.bavail);
        struct statvfs st {};
        st.f_blocks = c.blocks;
        st.f_bfree = c.bfree;
        st.f_bavail = c.bavail;
        st.f_frsize = c.frsize;
        st.f_bsize = 2 * c.frsize;  // df counts in fragments
        const VolumeCapacity v = StatvfsVolumeCapacityReader::dfCapacity(st);
        EXPECT_EQ(v.totalBytes, c.total);
        EXPECT_EQ(v.usedBytes, c.used);
        EXPECT_EQ(v.freeBytes, c.free);
        EXPECT_EQ(usedSharePercent(double(c.used), double(c.free)), c.percent);
    }
}

TEST(StatvfsVolumeCapacityReader, SizeUsedFreeAndShareEqualDfs) {
    StatvfsVolumeCapacityReader reader("/");
    const auto c = reader.startupVolumeCapacity();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->usedBytes);
    EXPECT_FALSE(StatvfsVolumeCapacityReader("/nonexistent-root").startupVolumeCapacity());

    // df's own figures; other builds write meanwhile, so allow some drift.
    FILE* df = ::popen("LC_ALL=C df -B1 --output=size,used,avail,pcent / | tail -n 1", "r");
    ASSERT_TRUE(df);
    unsigned long long size = 0, used = 0, avail = 0;
    int pcent = 0;
    const int got = std::fscanf(df, "%llu %llu %llu %d%%", &size, &used, &avail, &pcent);
    ::pclose(df);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(c->totalBytes, size);
    constexpr double slack = 256.0 * 1024 * 1024;
    EXPECT_NEAR(static_cast<double>(*c->usedBytes), static_cast<double>(used), slack);
    EXPECT_NEAR(static_cast<double>(c->freeBytes), static_cast<double>(avail), slack);
    EXPECT_NEAR(usedSharePercent(double(*c->usedBytes), double(c->freeBytes)), pcent, 1);
}
