// The helper program against real loopback connections made by the test itself.
#include "NetworkFakes.h"
#include "network/NetworkMonitoringService.h"
#include "platform/ProcessRunner.h"
#include "platform/linux/GetnameinfoHostNameResolver.h"
#include "platform/linux/HelperFlowCounterTool.h"
#include "platform/linux/LinuxInterfaceCounterReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString helper = QStringLiteral(PELLMONT_BIN_DIR "/pellmont-nettop");

// A connected pair: `client` connected to a listener on `address` (127.0.0.2 by default).
struct Connection {
    int listener = -1, server = -1, client = -1;
    explicit Connection(const char* address = "127.0.0.2") {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        socklen_t length = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
            ::listen(listener, 1) != 0)
            return;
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
    void transfer(size_t bytes) { send(server, client, bytes); }
    // The other way: from the client to the server, until the server has acknowledged all of
    // it (the helper reports sent bytes once acknowledged).
    void upload(size_t bytes) {
        send(client, server, bytes);
        tcp_info info{};
        for (int i = 0; i < 5000; ++i) {
            socklen_t length = sizeof info;
            if (::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
                info.tcpi_unacked == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static void send(int from, int to, size_t bytes);
};

// Sends `bytes` one way and reads them all at the other end.
void pass(int from, int to, size_t bytes) {
    const std::vector<char> data(bytes, 'x');
    std::thread reader([to, bytes] {
        std::vector<char> buffer(65536);
        for (size_t got = 0; got < bytes;) {
            const ssize_t n = ::read(to, buffer.data(), buffer.size());
            if (n <= 0) return;
            got += static_cast<size_t>(n);
        }
    });
    for (size_t sent = 0; sent < bytes;) {
        const ssize_t n = ::write(from, data.data() + sent, bytes - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    reader.join();
}

void Connection::send(int from, int to, size_t bytes) { pass(from, to, bytes); }

// A reading's counts per process and address, summed over its sockets.
NetworkMonitor::FlowCounters perProcess(const NetworkMonitor::FlowReading& reading) {
    NetworkMonitor::FlowCounters counters = reading.pairs;
    for (const NetworkMonitor::SocketCount& socket : reading.sockets) {
        ByteCounts& sum = counters[socket.holder];
        sum.inBytes += socket.bytes.inBytes;
        sum.outBytes += socket.bytes.outBytes;
    }
    return counters;
}

QString ownProcessKey() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromUtf8(comm.readAll()).trimmed() + QLatin1Char('.') +
           QString::number(::getpid());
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
    const std::optional<NetworkMonitor::FlowReading> reading =
        NetworkMonitor::parseNettopOutput(*output);
    ASSERT_TRUE(reading.has_value()) << output->constData();  // ends with the completion line
    EXPECT_TRUE(reading->pairs.isEmpty());                   // every line names its socket
    const NetworkMonitor::FlowCounters counters = perProcess(*reading);
    const NetworkMonitor::FlowKey key{QStringLiteral("odd_na_->_me.%1").arg(::getpid()),
                                      QStringLiteral("127.0.0.2")};
    ASSERT_TRUE(counters.contains(key)) << output->constData();
    EXPECT_EQ(counters[key].inBytes, 300000u);
    EXPECT_LE(counters[key].outBytes, 1u);  // the kernel counts the SYN of an active open as acked
    // The server side talks to 127.0.0.1, which is left out; every line has an owner.
    for (auto it = counters.cbegin(); it != counters.cend(); ++it)
        EXPECT_NE(it.key().remoteIP, "127.0.0.1");
}

// IPv4, IPv6, and an IPv4 peer of a dual-stack socket: all come from the same one run.
TEST(FlowHelperTool, ReportsConnectionsOfBothAddressFamilies) {
    struct Pair {
        int listener = -1, server = -1, client = -1;
        ~Pair() {
            for (int fd : {listener, server, client})
                if (fd >= 0) ::close(fd);
        }
    };
    const struct {
        const char* listenOn;
        int listenFamily;
        const char* connectTo;
        const char* reported;
        size_t bytes;
    } cases[] = {{"127.0.0.4", AF_INET, "127.0.0.4", "127.0.0.4", 41000},
                 {"::1", AF_INET6, "::1", "::1", 42000},
                 {"127.0.0.5", AF_INET, "::ffff:127.0.0.5", "127.0.0.5", 43000}};
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<uint16_t> ports;
    for (const auto& c : cases) {
        auto pair = std::make_unique<Pair>();
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (c.listenFamily == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, c.listenOn, &a->sin_addr);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, c.listenOn, &a->sin6_addr);
            length = sizeof *a;
        }
        pair->listener = ::socket(c.listenFamily, SOCK_STREAM, 0);
        if (::bind(pair->listener, reinterpret_cast<sockaddr*>(&storage), length) != 0)
            GTEST_SKIP() << "no " << c.listenOn << " here";
        ASSERT_EQ(::listen(pair->listener, 1), 0);
        ::getsockname(pair->listener, reinterpret_cast<sockaddr*>(&storage), &length);
        const uint16_t port = c.listenFamily == AF_INET
                                  ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port;
        ports.push_back(ntohs(port));
        // The client is an IPv6 socket whenever the address it connects to is written as one.
        sockaddr_in6 to6{};
        sockaddr_in to4{};
        const bool v6 = std::strchr(c.connectTo, ':') != nullptr;
        pair->client = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (v6) {
            to6.sin6_family = AF_INET6;
            to6.sin6_port = port;
            ::inet_pton(AF_INET6, c.connectTo, &to6.sin6_addr);
            ASSERT_EQ(::connect(pair->client, reinterpret_cast<sockaddr*>(&to6), sizeof to6), 0)
                << c.connectTo;
        } else {
            to4.sin_family = AF_INET;
            to4.sin_port = port;
            ::inet_pton(AF_INET, c.connectTo, &to4.sin_addr);
            ASSERT_EQ(::connect(pair->client, reinterpret_cast<sockaddr*>(&to4), sizeof to4), 0)
                << c.connectTo;
        }
        pair->server = ::accept(pair->listener, nullptr, nullptr);
        ASSERT_GE(pair->server, 0);
        std::thread reader([fd = pair->client, bytes = c.bytes] {
            std::vector<char> buffer(65536);
            for (size_t got = 0; got < bytes;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
        });
        const std::vector<char> data(c.bytes, 'x');
        for (size_t sent = 0; sent < c.bytes;) {
            const ssize_t n = ::write(pair->server, data.data() + sent, c.bytes - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        reader.join();
        pairs.push_back(std::move(pair));
    }
    const std::optional<QByteArray> output = HelperFlowCounterTool(helper).runOnce();
    ASSERT_TRUE(output.has_value());
    if (!output->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";
    ASSERT_TRUE(NetworkMonitor::parseNettopOutput(*output).has_value()) << output->constData();
    // The reader leaves loopback peers out, so the client's lines are looked at as printed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool v6 = std::strchr(cases[i].reported, ':') != nullptr;
        const QByteArray line = QByteArray(v6 ? "tcp6 " : "tcp4 ") + "<->" + cases[i].reported +
                                (v6 ? "." : ":") + QByteArray::number(ports[i]) + "," +
                                QByteArray::number(qulonglong(cases[i].bytes)) + ",";
        bool found = false;
        for (const QByteArray& l : output->split('\n'))
            found = found || (l.startsWith(line.left(5)) && l.contains(line.mid(5)));
        EXPECT_TRUE(found) << line.constData() << "\n" << output->constData();
    }
}

TEST(FlowHelperTool, NamesThatAreNotStrictUtf8AreMendedNotDropped) {
    Connection c;
    ASSERT_TRUE(c.ok());
    c.transfer(1000);
    const struct {
        const char* raw;
        QString shown;
    } cases[] = {
        {"a\xED\xA0\x80"
         "b",
         QStringLiteral("a\uFFFD\uFFFD\uFFFDb")},  // encoded surrogate
        {"c\xC0\xAF"
         "d",
         QStringLiteral("c\uFFFD\uFFFDd")},                                  // overlong "/"
        {"e\xF4\x90\x80\x80", QStringLiteral("e\uFFFD\uFFFD\uFFFD\uFFFD")},  // past U+10FFFF
        {"f\xC3\xA9\xF0\x9F\x98\x80", QStringLiteral("f\u00E9\U0001F600")},  // valid stays
    };
    for (const auto& k : cases) {
        ::prctl(PR_SET_NAME, k.raw, 0, 0, 0);
        const std::optional<QByteArray> output = HelperFlowCounterTool(helper).runOnce();
        ASSERT_TRUE(output.has_value());
        if (!output->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";
        const NetworkMonitor::FlowKey key{k.shown + QStringLiteral(".%1").arg(::getpid()),
                                          QStringLiteral("127.0.0.2")};
        EXPECT_TRUE(perProcess(NetworkMonitor::parseNettopOutput(*output).value_or(
                                   NetworkMonitor::FlowReading{}))
                        .contains(key))
            << k.raw;
    }
}

TEST(FlowHelperTool, RefusesOtherArguments) {
    const ProcessResult result =
        ProcessRunner::run(helper, {QStringLiteral("-L"), QStringLiteral("2")});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_TRUE(result.output.isEmpty());
}

TEST(FlowHelperTool, RecordsALoopbackDownloadEndToEnd) {
    QTemporaryDir dir;
    NetworkMonitoringService service(
        NetworkPlatform{nullptr, std::make_shared<HelperFlowCounterTool>(helper),
                        std::make_shared<FakeResolver>()},
        dir.path() + "/usage.sqlite");
    service.setRecordingActive(true);
    NetworkMonitor& monitor = *service.monitor();
    Connection c;
    ASSERT_TRUE(c.ok());
    const auto first = monitor.readNettopFlows();
    ASSERT_TRUE(first.has_value());
    monitor.processFlows(*first, QDateTime::currentDateTimeUtc());  // primes
    const size_t bytes = 8 * 1024 * 1024;
    c.transfer(bytes);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const auto second = monitor.readNettopFlows();
    ASSERT_TRUE(second.has_value());
    monitor.processFlows(*second, at);

    QObject receiver;
    QList<AppUsageTotal> totals;
    QList<UsageBucket> buckets;
    int done = 0;
    service.usageStore()->loadTotals(at.addSecs(-120), &receiver,
                                     [&](QList<AppUsageTotal> t) { totals = t, ++done; });
    service.usageStore()->loadBuckets(at.addSecs(-120), 60, &receiver,
                                      [&](QList<UsageBucket> b) { buckets = b, ++done; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done == 2; }));
    const QString app = ownProcessKey().section(QLatin1Char('.'), 0, -2);
    const auto found = std::find_if(totals.cbegin(), totals.cend(),
                                    [&](const AppUsageTotal& t) { return t.name == app; });
    ASSERT_NE(found, totals.cend());
    ASSERT_FALSE(found->endpoints.isEmpty());
    EXPECT_EQ(found->endpoints[0].ip, "127.0.0.2");
    EXPECT_EQ(found->endpoints[0].bytesIn, bytes);
    const qint64 bucket = UsageDatabase::bucketOf(at);
    const auto minute = std::find_if(buckets.cbegin(), buckets.cend(),
                                     [&](const UsageBucket& b) { return b.id == bucket; });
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

// The helper's output with each process's block sorted and the blocks in order, so two
// readings of the same sockets compare equal.
QList<QByteArray> blocks(const QByteArray& output) {
    QList<QByteArray> out;
    QList<QByteArray> block;
    const auto flush = [&] {
        if (block.isEmpty()) return;
        std::sort(block.begin() + 1, block.end());
        out.append(block.join('\n'));
        block.clear();
    };
    for (const QByteArray& line : output.split('\n')) {
        if (!line.contains("<->")) flush();
        block.append(line);
    }
    flush();
    std::sort(out.begin(), out.end());
    return out;
}
// Runs the cached helper, then a full reading: what `view` makes of them must agree, and this
// process must have `lines` connection lines (when not -1).
void expectSameReading(HelperFlowCounterTool& cached, HelperFlowCounterTool& full,
                       const std::string& step, qsizetype lines,
                       QList<QByteArray> (*view)(const QByteArray&)) {
    const std::optional<QByteArray> a = cached.runOnce();
    const std::optional<QByteArray> b = full.runOnce();
    ASSERT_TRUE(a && b) << step;
    EXPECT_EQ(view(*a), view(*b)) << step << "\n" << a->constData();
    if (lines >= 0) {
        EXPECT_EQ(ownLines(*a).size(), lines) << step << "\n" << a->constData();
    }
}
}  // namespace

TEST(FlowHelperTool, AMappingCachedBetweenRunsGivesWhatAFullReadingGives) {
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("nettop.cache"));
    HelperFlowCounterTool cached(helper, cache), full(helper);
    // Other processes' sockets come and go meanwhile: only this process's lines must agree.
    const auto compare = [&](const char* step, qsizetype lines) {
        expectSameReading(cached, full, step, lines, ownLines);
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

    // Damaged caches of the current version. Each begins with lines that, read alone, would
    // hide one of this process's sockets (left off its process line and listed as nobody's),
    // and is damaged after them: the whole file must count as none.
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    const QByteArray ownLine = "p " + QByteArray::number(::getpid()) + ' ';
    QByteArray misleading, hidden;
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        QByteArray kept = line;
        if (line.startsWith(ownLine)) {
            hidden = line.mid(line.lastIndexOf(' ') + 1);
            kept = line.left(line.lastIndexOf(' '));
        }
        misleading += kept + '\n';
    }
    ASSERT_FALSE(hidden.isEmpty()) << lines.join('\n').constData();
    misleading += "u " + hidden + '\n';
    const struct {
        const char* what;
        QByteArray damage;
    } damages[] = {
        {"a letter for a number", "p 1 x\n"},
        {"no last line feed", "p 1 2 3"},
        {"an unknown line", "q 1 2 3\n"},
        {"a process line that is too short", "p 1 2\n"},
        {"pid 0", "p 0 1 1\n"},
        {"a pid past 2^31 - 1", "p 2147483648 1 1\n"},
        {"a number past 2^64 - 1", "u 18446744073709551616\n"},
        {"an empty number", "u  1\n"},
        {"a space before the line feed", "u 1 \n"},
        {"a second listener line", "l 1\nl 2\n"},
        {"a socket line of the wrong length", "l\ns 2 0 1 2 3\n"},
        {"a socket line of an unknown family", "l\ns 9 0 1 2 3 4 5 6 7 8 9 10 11 12 13\n"},
        {"a zero byte", QByteArray("u 1\n") + '\0' + "p 1 2 3\n"},
    };
    for (const auto& d : damages) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(misleading + d.damage);
        file.close();
        compare(d.what, 11);
    }
    first.reset();
    compare("first connection closed", 9);  // its client descriptor holds the third server
}

TEST(LinuxInterfaceCounters, AgreeWithSysfs) {
    const auto list = LinuxInterfaceCounterReader().read();
    ASSERT_TRUE(list.has_value());
    ByteCounts sysfs;
    for (const QString& name :
         QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1String("lo"))) continue;
        QFile rx(QStringLiteral("/sys/class/net/%1/statistics/rx_bytes").arg(name));
        if (!rx.open(QIODevice::ReadOnly)) continue;
        sysfs.inBytes += rx.readAll().trimmed().toULongLong() & 0xFFFFFFFFu;
    }
    const ByteCounts ours = NetworkMonitor::sumInterfaceBytes(*list);
    // Read a moment apart, so allow for some traffic in between (and for a 32-bit wrap).
    const uint64_t gap =
        ours.inBytes > sysfs.inBytes ? ours.inBytes - sysfs.inBytes : sysfs.inBytes - ours.inBytes;
    EXPECT_TRUE(gap < 64u * 1024 * 1024 || gap > 0xFFFFFFFFull - 64u * 1024 * 1024) << gap;
}

TEST(LinuxInterfaceCounters, ReadsEachInterfacesLineAndKeepsTheLow32Bits) {
    const std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
        "drop fifo colls carrier compressed\n"
        "    lo:  123456     100    0    0    0     0          0         0   123456     100    0 "
        "   0    0     0       0          0\n"
        "  eth0: 4294967396  9000    0    0    0     0          0         5 77  800    0    0    0 "
        "    0       0          0\n"
        "wg-vpn0:0 0 0 0 0 0 0 0 4294967295 1 0 0 0 0 0 0\n"
        " short: 1 2 3\n"
        "  bad0: 1 2 3 4 5 6 7 8 x9 10\n"
        "\n";
    const QList<InterfaceCounter> list = LinuxInterfaceCounterReader::parse(text);
    ASSERT_EQ(list.size(), 3);
    const struct {
        const char* name;
        uint32_t in, out;
    } expected[] = {{"lo", 123456, 123456}, {"eth0", 100, 77}, {"wg-vpn0", 0, 0xFFFFFFFFu}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(list[i].receivedBytes, expected[i].in) << expected[i].name;
        EXPECT_EQ(list[i].sentBytes, expected[i].out) << expected[i].name;
    }
    EXPECT_EQ(LinuxInterfaceCounterReader("/nonexistent").read(), std::nullopt);
}

TEST(GetnameinfoHostNameResolver, TextsThatAreNoAddressNeverReachTheResolver) {
    GetnameinfoHostNameResolver resolver;
    for (const char* text :
         {"", "not-an-address", "999.1.1.1", "1.2.3", "fe80::1%en0", "2001:db8:::1"})
        EXPECT_EQ(resolver.reverseLookup(QString::fromLatin1(text)), std::nullopt) << text;
}

namespace {
QStringList capturedWarnings;
void captureWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg)
        capturedWarnings << QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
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
    EXPECT_TRUE(capturedWarnings[0].startsWith(QStringLiteral("pellmont.network ")))
        << capturedWarnings[0].toStdString();
    EXPECT_TRUE(capturedWarnings[0].contains(missing));
    EXPECT_TRUE(capturedWarnings[0].contains(QStringLiteral("No such file")))
        << capturedWarnings[0].toStdString();
}

// --- The sampler over the real helper, in a network of the test's own ---------------------

namespace {

// Lets the wrapped tools run one at a time as the test allows: run n uses tools[n] (the last
// repeats) and waits until at least n + 1 runs are allowed.
class SteppedFlowTool : public FlowCounterTool {
public:
    explicit SteppedFlowTool(std::vector<std::shared_ptr<FlowCounterTool>> tools)
        : tools_(std::move(tools)) {}
    std::optional<QByteArray> runOnce() override {
        std::unique_lock lock(mutex_);
        const int run = entered_++;
        changed_.wait(lock, [&] { return allowed_ > run; });
        const std::shared_ptr<FlowCounterTool> tool =
            tools_[std::min<size_t>(run, tools_.size() - 1)];
        lock.unlock();
        std::optional<QByteArray> output = tool->runOnce();
        lock.lock();
        ++finished_;
        return output;
    }
    void allow(int runs) {
        std::lock_guard lock(mutex_);
        allowed_ = runs;
        changed_.notify_all();
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    std::vector<std::shared_ptr<FlowCounterTool>> tools_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0, entered_ = 0, finished_ = 0;
};

// A recording service whose sampler runs `tool` with no pause between runs.
struct Recorder {
    QTemporaryDir dir;
    std::shared_ptr<SteppedFlowTool> tool;
    NetworkMonitoringService service;
    explicit Recorder(std::vector<std::shared_ptr<FlowCounterTool>> tools)
        : tool(std::make_shared<SteppedFlowTool>(std::move(tools))),
          service(NetworkPlatform{nullptr, tool, std::make_shared<FakeResolver>()},
                  dir.path() + "/usage.sqlite") {
        service.setRecordingActive(true);
        service.updateMonitoring();
        service.monitor()->setPerAppInterval(0.01);
    }
    ~Recorder() { tool->allow(1 << 30); }  // no run is left waiting
    // Lets run n (counted from 1) go, and waits until the sampler has dealt with its output.
    bool sample(int n) {
        tool->allow(n);
        return TestSupport::waitUntil([&] { return tool->entered() > n; },
                                      std::chrono::seconds(20));
    }
    // What the usage store holds for this process and 127.0.0.2.
    std::optional<EndpointUsageTotal> recorded() {
        QObject receiver;
        std::optional<QList<AppUsageTotal>> totals;
        service.usageStore()->loadTotals(QDateTime::currentDateTimeUtc().addSecs(-3600), &receiver,
                                         [&](QList<AppUsageTotal> t) { totals = std::move(t); });
        if (!TestSupport::waitUntil([&] { return totals.has_value(); })) return std::nullopt;
        const QString app = ownProcessKey().section(QLatin1Char('.'), 0, -2);
        for (const AppUsageTotal& total : *totals)
            if (total.name == app)
                for (const EndpointUsageTotal& endpoint : total.endpoints)
                    if (endpoint.ip == QLatin1String("127.0.0.2")) return endpoint;
        return EndpointUsageTotal{};
    }
};

// A stand-in for the helper that runs the real one and passes on its output cut short, then
// ends as told.
QString writeCuttingStandIn(const QString& folder, const QString& name, const char* cut,
                            const char* end) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(
        QStringLiteral(R"(#!/usr/bin/python3
import os, signal, subprocess, sys
out = subprocess.run([%1] + sys.argv[1:], stdout=subprocess.PIPE).stdout
at = out.find(b"<->127.0.0.2:")
line = out.rfind(b"\n", 0, at) + 1 if at >= 0 else len(out) // 2
cut = {"before-line": line,
       "in-sent-count": out.find(b",", out.find(b",", line) + 1) + 2 if at >= 0 else line,
       "after-first-line": out.find(b"\n") + 1,
       "none": len(out)}["%2"]
sys.stdout.buffer.write(out[:cut])
sys.stdout.flush()
end = "%3"
if end == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(int(end))
)")
            .arg(QStringLiteral("\"%1\"").arg(helper), QLatin1String(cut), QLatin1String(end))
            .toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Runs the disabled case `name` of this program in a process whose network holds nothing but
// a loopback interface of its own, so the helper sees no connection the case did not make.
void runInOwnNetwork(const char* name) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNET) != 0) {
            // Not allowed to make one: as an ordinary user, inside a user namespace of its own.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
            char map[64];
            const auto write = [](const char* path, const char* text) {
                const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                const bool ok = fd >= 0 && ::write(fd, text, std::strlen(text)) > 0;
                if (fd >= 0) ::close(fd);
                return ok;
            };
            std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
            if (!write("/proc/self/uid_map", map) || !write("/proc/self/setgroups", "deny\n"))
                ::_exit(77);
            std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
            if (!write("/proc/self/gid_map", map)) ::_exit(77);
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        if (fd < 0 || ::ioctl(fd, SIOCSIFFLAGS, &request) != 0) ::_exit(77);
        ::close(fd);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QLatin1String(name),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    if (child.exitCode() == 77) GTEST_SKIP() << "no network namespace can be made here";
    std::cout << output.constData();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    if (output.contains("[  SKIPPED ]")) GTEST_SKIP() << "skipped inside";
}

}  // namespace

TEST(FlowHelperToolInOwnNetwork, DISABLED_ADownloadAfterAStartWithNoConnectionIsRecordedWhole) {
    Recorder recorder({std::make_shared<HelperFlowCounterTool>(helper)});
    ASSERT_TRUE(recorder.sample(1));  // nothing to see: no connection at all
    Connection c;
    ASSERT_TRUE(c.ok());
    const size_t bytes = 50 * 1024 * 1024;
    c.transfer(bytes);  // begins and ends before the next sample; the connection stays
    ASSERT_TRUE(recorder.sample(2));
    const std::optional<EndpointUsageTotal> recorded = recorder.recorded();
    ASSERT_TRUE(recorded);
    std::cout << "quiet start: sent " << bytes << " bytes, recorded " << recorded->bytesIn << "\n";
    EXPECT_EQ(recorded->bytesIn, bytes);
}

namespace {
// A TCP socket of `family` bound to `address` (port chosen by the kernel) and listening.
int listenOn(int family, const char* address, sockaddr_storage& at) {
    at = {};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&at);
        a->sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a->sin_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&at);
        a->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address, &a->sin6_addr);
        length = sizeof *a;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Both ends of a connection to the listener `listener` at `at`.
struct Ends {
    int client = -1, server = -1;
};
Ends connectTo(int listener, const sockaddr_storage& at) {
    Ends e;
    e.client = ::socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const socklen_t length = at.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (::connect(e.client, reinterpret_cast<const sockaddr*>(&at), length) == 0)
        e.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return e;
}

// Closes with a reset: the socket leaves the kernel's tables at once, with no closing states.
void reset(int& fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    fd = -1;
}

}  // namespace

// In a network of the test's own, where every socket is the test's: the cached helper, which
// reads the sockets of the run before again instead of dumping them all when the kernel's count
// says nothing new is open, must print at every step exactly what a full dump prints.
TEST(FlowHelperToolInOwnNetwork, DISABLED_RunsThatAskAfterKnownSocketsMissNothingNew) {
    QTemporaryDir dir;
    const QString cachePath = dir.filePath(QStringLiteral("nettop.cache"));
    HelperFlowCounterTool cached(helper, cachePath), full(helper);
    // Twice: the first run after a change, then one with nothing changed since.
    const auto compare = [&](const char* step, qsizetype lines) {
        for (const char* run : {"first run", "second run"})
            expectSameReading(cached, full, std::string(step) + ", " + run, lines, blocks);
    };
    const auto probe = full.runOnce();
    ASSERT_TRUE(probe);
    if (!probe->startsWith(",bytes_in,bytes_out,")) GTEST_SKIP() << "no sock_diag here";

    compare("no socket at all", 0);
    sockaddr_storage at{}, at6{};
    int listener = listenOn(AF_INET, "127.0.0.1", at);
    ASSERT_GE(listener, 0);
    compare("a listener", 1);
    Ends a = connectTo(listener, at);
    ASSERT_GE(a.server, 0);
    pass(a.server, a.client, 1000);
    compare("a connection", 3);
    pass(a.server, a.client, 5000);
    pass(a.client, a.server, 700);
    compare("bytes moved on a known connection", 3);
    ::close(a.client);  // closing, held by nobody: still counted in use by the kernel
    compare("one end closed", 2);
    ::close(a.server);
    compare("both ends closed", 1);

    Ends b = connectTo(listener, at), c = connectTo(listener, at);
    ASSERT_TRUE(b.server >= 0 && c.server >= 0);
    compare("two connections", 5);
    reset(b.client);
    reset(b.server);
    Ends d = connectTo(listener, at);  // as many sockets in use as before, one pair new
    ASSERT_GE(d.server, 0);
    pass(d.server, d.client, 3000);
    compare("a connection closed and another opened", 5);

    int listener6 = listenOn(AF_INET6, "::1", at6);
    if (listener6 >= 0) {
        Ends e = connectTo(listener6, at6);
        ASSERT_GE(e.server, 0);
        pass(e.client, e.server, 2000);
        compare("an IPv6 listener and connection", 8);
        reset(e.client);
        reset(e.server);
        ::close(listener6);
        compare("the IPv6 ones closed", 5);
    }
    ::close(listener);
    compare("listener closed", 4);
    sockaddr_storage other{};
    listener = listenOn(AF_INET, "127.0.0.2", other);
    compare("a listener in its place", 5);
    // Listeners that close while a connection opens keep the count the kernel gives: only the
    // set of listeners tells that the sockets found are not all.
    sockaddr_storage spare{};
    const int spares[] = {listenOn(AF_INET, "127.0.0.3", spare),
                          listenOn(AF_INET, "127.0.0.4", spare)};
    ASSERT_TRUE(spares[0] >= 0 && spares[1] >= 0);
    compare("two more listeners", 7);
    for (int fd : spares) ::close(fd);
    Ends g = connectTo(listener, other);
    ASSERT_GE(g.server, 0);
    pass(g.server, g.client, 4000);
    compare("two listeners closed and a connection opened", 7);
    reset(g.client);
    reset(g.server);
    compare("that connection closed", 5);

    // A census written by hand: a socket that does not exist, and every known one twice (as
    // many as the sockets in use once the pair below replaces another).
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    QByteArray again;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("s ")) again += line + '\n';
    ASSERT_FALSE(again.isEmpty()) << text.constData();
    text += again + "s 2 0 1 2 3 4 5 127 0 0 0 1 0 0 0\n";
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    Ends f = connectTo(listener, other);
    reset(c.client);
    reset(c.server);
    compare("a census written by hand", 5);
    for (int fd : {d.client, d.server, f.client, f.server, listener}) ::close(fd);
    compare("all closed", 0);
}

TEST(FlowHelperTool, RunsThatAskAfterKnownSocketsMissNothingNew) {
    runInOwnNetwork(
        "FlowHelperToolInOwnNetwork.DISABLED_RunsThatAskAfterKnownSocketsMissNothingNew");
}

TEST(FlowHelperTool, ADownloadAfterAStartWithNoConnectionIsRecordedWhole) {
    runInOwnNetwork(
        "FlowHelperToolInOwnNetwork.DISABLED_ADownloadAfterAStartWithNoConnectionIsRecordedWhole");
}

TEST(FlowHelperToolInOwnNetwork, DISABLED_AHelperRunCutShortLeavesBaselineAndHistoryAlone) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* cut;  // where the output ends, around this process's line to 127.0.0.2
        const char* end;  // "kill": killed by a signal; else the exit status
    } cases[] = {
        {"cut-before-the-line-then-killed", "before-line", "kill"},
        {"cut-inside-the-sent-count-exit-0", "in-sent-count", "0"},
        {"only-the-first-line-exit-0", "after-first-line", "0"},
        {"whole-output-then-killed", "none", "kill"},
        {"whole-output-exit-1", "none", "1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto full = std::make_shared<HelperFlowCounterTool>(helper);
        const auto cut = std::make_shared<HelperFlowCounterTool>(
            writeCuttingStandIn(dir.path(), k.name, k.cut, k.end));
        Recorder recorder({full, cut, full});
        Connection idle("127.0.0.3");  // listed before the busy one
        Connection c;
        ASSERT_TRUE(idle.ok() && c.ok());
        idle.transfer(10);
        c.transfer(3'000'000);  // before the start: not this session's
        c.upload(3'000'000);
        ASSERT_TRUE(recorder.sample(1));
        const size_t before = 1'000'000, after = 2'000'000;
        c.transfer(before);
        c.upload(before);
        ASSERT_TRUE(recorder.sample(2));  // the run cut short
        const std::optional<EndpointUsageTotal> between = recorder.recorded();
        ASSERT_TRUE(between);
        EXPECT_EQ(between->bytesIn, 0u);  // nothing recorded for the failed run
        EXPECT_EQ(between->bytesOut, 0u);
        c.transfer(after);
        c.upload(after);
        ASSERT_TRUE(recorder.sample(3));
        const std::optional<EndpointUsageTotal> recorded = recorder.recorded();
        ASSERT_TRUE(recorded);
        std::cout << k.name << ": moved " << before + after << " bytes each way, recorded "
                  << recorded->bytesIn << " in and " << recorded->bytesOut << " out\n";
        EXPECT_EQ(recorded->bytesIn, before + after);
        EXPECT_EQ(recorded->bytesOut, before + after);
    }
}

TEST(FlowHelperTool, AHelperRunCutShortLeavesBaselineAndHistoryAlone) {
    runInOwnNetwork(
        "FlowHelperToolInOwnNetwork.DISABLED_AHelperRunCutShortLeavesBaselineAndHistoryAlone");
}

namespace {
// Sends `bytes` on `fd` and waits until the peer has acknowledged all of them: by then its
// socket has counted them, whichever process reads them.
void sendAll(int fd, size_t bytes) {
    static const std::vector<char> data(1 << 20, 'x');
    for (size_t sent = 0; sent < bytes;) {
        const ssize_t n = ::write(fd, data.data(), std::min(data.size(), bytes - sent));
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
    for (int i = 0; i < 5000; ++i) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
}  // namespace

// A process connects, forks, and exits while its child goes on reading: the socket changes
// hands between two samples. It must count once while both hold it, and by its own growth
// after, not afresh for its new holder.
TEST(FlowHelperToolInOwnNetwork, DISABLED_ASocketThatChangesHandsCountsWhatItMovedOnce) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the child comes back to us to reap
    Recorder recorder({std::make_shared<HelperFlowCounterTool>(helper)});
    sockaddr_storage at{};
    const int listener = listenOn(AF_INET, "127.0.0.2", at);
    ASSERT_GE(listener, 0);
    int quit[2];
    ASSERT_EQ(::pipe(quit), 0);
    // Between samples: no helper run is under way, so no pipe of one leaks into the fork.
    ASSERT_TRUE(recorder.sample(1));  // nothing open yet
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // System calls only from here: the test's other threads are not in this process.
        ::close(quit[1]);
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof(sockaddr_in)) != 0)
            ::_exit(1);
        const pid_t child = ::fork();
        if (child == 0) {
            static char buffer[65536];
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            ::_exit(0);
        }
        char go;
        const ssize_t n = ::read(quit[0], &go, 1);  // until told, or the test has gone
        ::_exit(child > 0 && n >= 0 ? 0 : 1);
    }
    ::close(quit[0]);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);

    const size_t shared = 20'000'000, handedOver = 10'000'000, after = 10'000'000;
    sendAll(server, 1);  // the connection is seen before the bytes that count
    ASSERT_TRUE(recorder.sample(2));
    const std::optional<EndpointUsageTotal> opened = recorder.recorded();
    ASSERT_TRUE(opened);
    sendAll(server, shared);
    // Listed once, for the lower pid: the process that opened it.
    const auto reading =
        NetworkMonitor::parseNettopOutput(HelperFlowCounterTool(helper).runOnce().value_or(""));
    ASSERT_TRUE(reading);
    std::vector<std::string> holders;
    for (const NetworkMonitor::SocketCount& socket : reading->sockets)
        if (socket.holder.remoteIP == QLatin1String("127.0.0.2"))
            holders.push_back(socket.holder.processKey.section(QLatin1Char('.'), -1).toStdString());
    EXPECT_EQ(holders, std::vector<std::string>{std::to_string(parent)});
    ASSERT_TRUE(recorder.sample(3));
    const std::optional<EndpointUsageTotal> whileShared = recorder.recorded();
    ASSERT_TRUE(whileShared);
    EXPECT_EQ(whileShared->bytesIn - opened->bytesIn, shared);

    sendAll(server, handedOver);
    ASSERT_EQ(::write(quit[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sendAll(server, after);
    ASSERT_TRUE(recorder.sample(4));
    const std::optional<EndpointUsageTotal> recorded = recorder.recorded();
    ASSERT_TRUE(recorded);
    const uint64_t moved = shared + handedOver + after;
    std::cout << "shared socket: moved " << moved << " bytes, recorded "
              << recorded->bytesIn - opened->bytesIn << "\n";
    EXPECT_EQ(recorded->bytesIn - opened->bytesIn, moved);

    ::close(server);  // the child reads to the end and exits
    ::close(quit[1]);
    ::close(listener);
    EXPECT_GT(::waitpid(-1, &status, 0), 0);
}

TEST(FlowHelperTool, ASocketThatChangesHandsCountsWhatItMovedOnce) {
    runInOwnNetwork(
        "FlowHelperToolInOwnNetwork.DISABLED_ASocketThatChangesHandsCountsWhatItMovedOnce");
}

// A process closes one of its connections to an address and opens another to it between two
// samples, as HTTP clients do: the new connection's bytes must count from its first byte.
TEST(FlowHelperToolInOwnNetwork, DISABLED_AConnectionThatReplacesAnotherCountsWhole) {
    Recorder recorder({std::make_shared<HelperFlowCounterTool>(helper)});
    sockaddr_storage at{};
    const int listener = listenOn(AF_INET, "127.0.0.2", at);
    ASSERT_GE(listener, 0);
    Ends first = connectTo(listener, at), kept = connectTo(listener, at);
    ASSERT_TRUE(first.server >= 0 && kept.server >= 0);
    pass(first.server, first.client, 3'000'000);  // before the start: not this session's
    ASSERT_TRUE(recorder.sample(1));
    pass(first.server, first.client, 10'000'000);
    pass(kept.server, kept.client, 5'000'000);
    ASSERT_TRUE(recorder.sample(2));
    for (int* fd : {&first.client, &first.server}) ::close(std::exchange(*fd, -1));
    Ends second = connectTo(listener, at);
    ASSERT_GE(second.server, 0);
    pass(second.server, second.client, 8'000'000);
    pass(kept.server, kept.client, 2'000'000);
    ASSERT_TRUE(recorder.sample(3));
    const std::optional<EndpointUsageTotal> recorded = recorder.recorded();
    ASSERT_TRUE(recorded);
    const uint64_t moved = 10'000'000 + 5'000'000 + 8'000'000 + 2'000'000;
    std::cout << "reconnect: moved " << moved << " bytes, recorded " << recorded->bytesIn << "\n";
    EXPECT_EQ(recorded->bytesIn, moved);
    for (int fd : {kept.client, kept.server, second.client, second.server, listener}) ::close(fd);
}

TEST(FlowHelperTool, AConnectionThatReplacesAnotherCountsWhole) {
    runInOwnNetwork(
        "FlowHelperToolInOwnNetwork.DISABLED_AConnectionThatReplacesAnotherCountsWhole");
}
