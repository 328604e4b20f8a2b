// The helper program against real loopback connections made by the test itself.
#include "NetworkFakes.h"
#include "network/NetworkMonitoringService.h"
#include "platform/ProcessRunner.h"
#include "platform/linux/GetnameinfoHostNameResolver.h"
#include "platform/linux/HelperFlowCounterTool.h"
#include "platform/linux/LinuxInterfaceCounterReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

const QString helper = QStringLiteral(PELLMONT_BIN_DIR "/pellmont-nettop");

// A connected pair: `client` connected to a listener on 127.0.0.2.
struct Connection {
    int listener = -1, server = -1, client = -1;
    Connection() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        socklen_t length = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(listener, 1) != 0) return;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        server = ::accept(listener, nullptr, nullptr);
    }
    ~Connection() {
        for (int fd : {listener, server, client})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return server >= 0 && client >= 0; }
    // Sends `bytes` from the server side and reads them all on the client side.
    void transfer(size_t bytes) {
        std::thread reader([this, bytes] {
            std::vector<char> buffer(65536);
            size_t got = 0;
            while (got < bytes) {
                const ssize_t n = ::read(client, buffer.data(), buffer.size());
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
        });
        const std::vector<char> chunk(65536, 'x');
        for (size_t sent = 0; sent < bytes;) {
            const ssize_t n = ::write(server, chunk.data(), std::min(chunk.size(), bytes - sent));
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        reader.join();
    }
};

QString ownProcessKey() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromUtf8(comm.readAll()).trimmed() + QLatin1Char('.') + QString::number(::getpid());
}

}  // namespace

TEST(FlowHelperTool, ReportsOwnConnectionWithSanitisedName) {
    Connection c;
    ASSERT_TRUE(c.ok());
    c.transfer(300000);
    ::prctl(PR_SET_NAME, "odd,na<->\nme", 0, 0, 0);
    const std::optional<QByteArray> output = HelperFlowCounterTool(helper).runOnce();
    ASSERT_TRUE(output.has_value());
    if (!output->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";
    const NetworkMonitor::FlowCounters counters = NetworkMonitor::parseNettopOutput(*output);
    const NetworkMonitor::FlowKey key{QStringLiteral("odd_na_->_me.%1").arg(::getpid()), QStringLiteral("127.0.0.2")};
    ASSERT_TRUE(counters.contains(key)) << output->constData();
    EXPECT_EQ(counters[key].inBytes, 300000u);
    EXPECT_LE(counters[key].outBytes, 1u);  // the kernel counts the SYN of an active open as acked
    // The server side talks to 127.0.0.1, which is left out; every line has an owner.
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) EXPECT_NE(it.key().remoteIP, "127.0.0.1");
}

TEST(FlowHelperTool, NamesThatAreNotStrictUtf8AreMendedNotDropped) {
    Connection c;
    ASSERT_TRUE(c.ok());
    c.transfer(1000);
    const struct {
        const char* raw;
        QString shown;
    } cases[] = {
        {"a\xED\xA0\x80" "b", QStringLiteral("a\uFFFD\uFFFD\uFFFDb")},  // encoded surrogate
        {"c\xC0\xAF" "d", QStringLiteral("c\uFFFD\uFFFDd")},             // overlong "/"
        {"e\xF4\x90\x80\x80", QStringLiteral("e\uFFFD\uFFFD\uFFFD\uFFFD")},  // past U+10FFFF
        {"f\xC3\xA9\xF0\x9F\x98\x80", QStringLiteral("f\u00E9\U0001F600")},    // valid stays
    };
    for (const auto& k : cases) {
        ::prctl(PR_SET_NAME, k.raw, 0, 0, 0);
        const std::optional<QByteArray> output = HelperFlowCounterTool(helper).runOnce();
        ASSERT_TRUE(output.has_value());
        if (!output->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";
        const NetworkMonitor::FlowKey key{k.shown + QStringLiteral(".%1").arg(::getpid()),
                                          QStringLiteral("127.0.0.2")};
        EXPECT_TRUE(NetworkMonitor::parseNettopOutput(*output).contains(key)) << k.raw;
    }
}

TEST(FlowHelperTool, RefusesOtherArguments) {
    const ProcessResult result = ProcessRunner::run(helper, {QStringLiteral("-L"), QStringLiteral("2")});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_TRUE(result.output.isEmpty());
}

TEST(FlowHelperTool, RecordsALoopbackDownloadEndToEnd) {
    QTemporaryDir dir;
    NetworkMonitoringService service(
        NetworkPlatform{nullptr, std::make_shared<HelperFlowCounterTool>(helper), std::make_shared<FakeResolver>()},
        dir.path() + "/usage.sqlite");
    service.setRecordingActive(true);
    NetworkMonitor& monitor = *service.monitor();
    Connection c;
    ASSERT_TRUE(c.ok());
    monitor.processFlows(monitor.readNettopFlows(), QDateTime::currentDateTimeUtc());  // primes
    const size_t bytes = 8 * 1024 * 1024;
    c.transfer(bytes);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    monitor.processFlows(monitor.readNettopFlows(), at);

    QObject receiver;
    QList<AppUsageTotal> totals;
    QList<UsageBucket> buckets;
    int done = 0;
    service.usageStore()->loadTotals(at.addSecs(-120), &receiver, [&](QList<AppUsageTotal> t) { totals = t, ++done; });
    service.usageStore()->loadBuckets(at.addSecs(-120), 60, &receiver, [&](QList<UsageBucket> b) { buckets = b, ++done; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done == 2; }));
    const QString app = ownProcessKey().section(QLatin1Char('.'), 0, -2);
    const auto found = std::find_if(totals.cbegin(), totals.cend(), [&](const AppUsageTotal& t) { return t.name == app; });
    ASSERT_NE(found, totals.cend());
    ASSERT_FALSE(found->endpoints.isEmpty());
    EXPECT_EQ(found->endpoints[0].ip, "127.0.0.2");
    EXPECT_EQ(found->endpoints[0].bytesIn, bytes);
    const qint64 bucket = UsageDatabase::bucketOf(at);
    const auto minute = std::find_if(buckets.cbegin(), buckets.cend(), [&](const UsageBucket& b) { return b.id == bucket; });
    ASSERT_NE(minute, buckets.cend());
    EXPECT_GE(minute->bytesIn, bytes);
}

namespace {
// This process's connection lines in one helper output, sorted.
QList<QByteArray> ownLines(const QByteArray& output) {
    QList<QByteArray> lines;
    bool own = false;
    const QByteArray header = ownProcessKey().section(QLatin1Char('.'), -1).toUtf8().prepend('.');
    for (const QByteArray& line : output.split('\n')) {
        if (line.contains("<->")) {
            if (own) lines.append(line);
        } else {
            own = line.contains(header + ',');
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}
}  // namespace

TEST(FlowHelperTool, AMappingCachedBetweenRunsGivesWhatAFullReadingGives) {
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("nettop.cache"));
    HelperFlowCounterTool cached(helper, cache), full(helper);
    // Runs the cached helper, then a full reading: this process's lines must agree.
    const auto compare = [&](const char* step, qsizetype lines) {
        const std::optional<QByteArray> a = cached.runOnce();
        const std::optional<QByteArray> b = full.runOnce();
        ASSERT_TRUE(a && b) << step;
        EXPECT_EQ(ownLines(*a), ownLines(*b)) << step;
        if (lines >= 0) {
            EXPECT_EQ(ownLines(*a).size(), lines) << step << "\n" << a->constData();
        }
    };
    {
        const std::optional<QByteArray> probe = full.runOnce();
        ASSERT_TRUE(probe);
        if (!probe->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";
    }
    compare("no cache yet", -1);
    compare("cache from the run before", -1);
    auto first = std::make_unique<Connection>();
    ASSERT_TRUE(first->ok());
    compare("first connection", 3);  // listener, server and client
    compare("nothing changed", 3);
    Connection second;
    compare("a new connection: more descriptors", 6);

    // A socket replaced by another on the same descriptor: the count stays, a socket is gone.
    Connection third;
    compare("third connection", 9);
    ASSERT_GE(::dup2(third.server, first->client), 0);
    compare("client replaced in place", 8);  // its old socket closed; the peer lingers

    // Descriptors that were no sockets closed and as many sockets opened: the count stays.
    int nulls[3];
    for (int& fd : nulls) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    compare("three files opened", 8);
    for (int fd : nulls) ::close(fd);
    Connection fourth;
    compare("files swapped for sockets", 11);

    QFile damaged(cache);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("pellmont-nettop cache 1\np 1 x\n");
    damaged.close();
    compare("damaged cache", 11);
    first.reset();
    compare("first connection closed", 9);  // its client descriptor holds the third server
}

TEST(LinuxInterfaceCounters, AgreeWithSysfs) {
    const auto list = LinuxInterfaceCounterReader().read();
    ASSERT_TRUE(list.has_value());
    ByteCounts sysfs;
    for (const QString& name : QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1String("lo"))) continue;
        QFile rx(QStringLiteral("/sys/class/net/%1/statistics/rx_bytes").arg(name));
        if (!rx.open(QIODevice::ReadOnly)) continue;
        sysfs.inBytes += rx.readAll().trimmed().toULongLong() & 0xFFFFFFFFu;
    }
    const ByteCounts ours = NetworkMonitor::sumInterfaceBytes(*list);
    // Read a moment apart, so allow for some traffic in between (and for a 32-bit wrap).
    const uint64_t gap = ours.inBytes > sysfs.inBytes ? ours.inBytes - sysfs.inBytes : sysfs.inBytes - ours.inBytes;
    EXPECT_TRUE(gap < 64u * 1024 * 1024 || gap > 0xFFFFFFFFull - 64u * 1024 * 1024) << gap;
}

TEST(GetnameinfoHostNameResolver, TextsThatAreNoAddressNeverReachTheResolver) {
    GetnameinfoHostNameResolver resolver;
    for (const char* text : {"", "not-an-address", "999.1.1.1", "1.2.3", "fe80::1%en0", "2001:db8:::1"})
        EXPECT_EQ(resolver.reverseLookup(QString::fromLatin1(text)), std::nullopt) << text;
}

namespace {
QStringList capturedWarnings;
void captureWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg) capturedWarnings << QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
}
}  // namespace

TEST(FlowHelperTool, AHelperThatCannotStartIsLoggedOnceWithTheSystemsReason) {
    const QString missing = QStringLiteral("/nonexistent/pellmont-nettop");
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const auto first = HelperFlowCounterTool(missing).runOnce();
    const auto second = HelperFlowCounterTool(missing).runOnce();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    ASSERT_EQ(capturedWarnings.size(), 1) << capturedWarnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(capturedWarnings[0].startsWith(QStringLiteral("pellmont.network "))) << capturedWarnings[0].toStdString();
    EXPECT_TRUE(capturedWarnings[0].contains(missing));
    EXPECT_TRUE(capturedWarnings[0].contains(QStringLiteral("No such file"))) << capturedWarnings[0].toStdString();
}
