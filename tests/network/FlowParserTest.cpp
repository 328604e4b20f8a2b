/*
 * Checks how NetworkMonitor turns nettop text into byte counters. A process line sets the holder
 * for the connection lines below it, and each connection counts either under its socket number or,
 * when it names none, under the pair of process and remote address. Text counts as a reading only
 * when it ends with the completion line, so the helpers append that line to the snippets they are
 * given. Tests that read fixtures or cut the output short call parseNettopOutput directly.
 */
#include "network/NetworkMonitor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

namespace {

using Key = NetworkMonitor::FlowKey;

// A file that fails to open marks the test failed but does not stop it. The caller then gets empty
// bytes, which parse to no reading, so the comparison that follows fails as well.
QByteArray readFixture(const char* name) {
    QFile file(TestSupport::fixture(QStringLiteral("network/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A whole reading made of `lines`.
NetworkMonitor::FlowReading parse(const QByteArray& lines) {
    // The text must be empty or end in a line feed. Otherwise the completion line would be glued
    // to the last connection line and the whole text would stop being a reading.
    const auto reading =
        NetworkMonitor::parseNettopOutput(lines + NetworkMonitor::completionLine + '\n');
    EXPECT_TRUE(reading.has_value());
    // Falls back to an empty reading so that a failed parse is reported without dereferencing an
    // empty optional.
    return reading.value_or(NetworkMonitor::FlowReading{});
}

// The counters of a whole reading made of `lines` that name no socket.
NetworkMonitor::FlowCounters parseLines(const QByteArray& lines) {
    const NetworkMonitor::FlowReading reading = parse(lines);
    // Only the pairs are returned, so a line counted by socket would vanish from the caller's view
    // without this check.
    EXPECT_TRUE(reading.sockets.isEmpty());
    return reading.pairs;
}

}  // namespace

TEST(FlowParser, RemoteAddressTable) {
    const struct {
        const char* field;
        std::optional<QString> expected;
    } cases[] = {
        {"tcp4 192.168.1.2:50000<->93.184.216.34:443", QStringLiteral("93.184.216.34")},
        {"tcp6 2001:db8::2.50000<->2001:db8::1.443", QStringLiteral("2001:db8::1")},
        {"udp6 fe80::2.5353<->fe80::1%en0.5353", QStringLiteral("fe80::1%en0")},
        {"udp4 10.0.0.2:5353<->224.0.0.251:5353", QStringLiteral("224.0.0.251")},
        {"tcp4 1.2.3.4:5<->127.0.0.2:80", QStringLiteral("127.0.0.2")},
        {"tcp4 1.2.3.4:5<->10.0.0.1", QStringLiteral("10.0.0.1")},    // no port
        {"tcp6 ::2.5<->2001:db8::1", QStringLiteral("2001:db8::1")},  // no port separator
        {"tcp4 1.2.3.4:5<-> \t9.9.9.9\t :1", QStringLiteral("9.9.9.9")},
        {"tcp4 1.2.3.4:5<->127.0.0.1:80", std::nullopt},
        {"tcp6 ::1.5<->::1.80", std::nullopt},
        {"tcp4 1.2.3.4:5<->*:*", std::nullopt},
        {"tcp6 ::2.5<->*.*", std::nullopt},
        {"tcp4 1.2.3.4:5<->:80", std::nullopt},
        {"tcp4 1.2.3.4:5<->", std::nullopt},
        {"tcp4 1.2.3.4:5 -> 9.9.9.9:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkMonitor::parseRemoteIP(QString::fromUtf8(c.field)), c.expected) << c.field;
}

TEST(FlowParser, MixedOutputWithMalformedLines) {
    const auto reading = NetworkMonitor::parseNettopOutput(readFixture("nettop-mixed.csv"));
    // The process part of the key is compared in full, so "Mail." and "Mail.77" stay separate
    // entries even for the same remote address.
    const QHash<Key, ByteCounts> expected{
        {{"Safari.501", "93.184.216.34"}, {1100, 250}},  // two connections add up
        {{"Safari.501", "2606:4700::6810:85e5"}, {100, 50}},
        {{"Safari.501", "127.0.0.2"}, {42, 24}},
        {{"Mail.", "17.253.1.1"}, {5, 5}},
        {{"Mail.", "17.253.1.6"}, {8, UINT64_MAX}},
        {{"Mail.77", "17.253.1.1"}, {1, 2}},
    };
    // Comparing the whole reading also catches entries that should not be there, and the empty
    // second member requires that no line was counted by socket.
    EXPECT_EQ(reading, std::optional(NetworkMonitor::FlowReading{expected, {}}));
}

TEST(FlowParser, CapturedHelperOutput) {
    const auto reading = NetworkMonitor::parseNettopOutput(readFixture("helper-capture.csv"));
    // The listening sockets and the loopback peers 127.0.0.1 and ::1 are left out.
    const NetworkMonitor::FlowReading expected{
        {}, {{7431, {{"curl.16827", "127.0.0.2"}, {9211527, 87}}}}};
    EXPECT_EQ(reading, std::optional(expected));
}

TEST(FlowParser, LinesThatNameTheirSocketCountPerSocketAndEachSocketOnce) {
    const NetworkMonitor::FlowReading reading = parse(
        "a.1,0,0,\n"
        "tcp4 1.1.1.1:1<->2.2.2.2:2,5,6,77,\n"
        "tcp4 1.1.1.1:3<->2.2.2.2:2,1,1,78\n"  // the last field need not end in a comma
        "tcp4 1.1.1.1:4<->2.2.2.2:2,3,3,,\n"   // no socket named: summed per pair
        "tcp4 1.1.1.1:5<->2.2.2.2:2,4,4,x7,\n"
        "tcp4 1.1.1.1:6<->2.2.2.2:2,+,4,79,\n"  // a count that is no number: left out
        "b.2,0,0,\n"
        "tcp4 1.1.1.1:1<->2.2.2.2:2,9,9,77,\n"  // listed again for another holder: once only
        "tcp4 1.1.1.1:7<->2.2.2.2:2,8,8,0,\n");
    using Socket = NetworkMonitor::SocketCount;
    // Socket 77 keeps the holder and counts of its first listing, a.1 with 5 and 6. The later 9
    // and 9 under b.2 are neither added nor moved to b.2.
    EXPECT_EQ(reading.sockets, (QHash<quint64, Socket>{{77, {{"a.1", "2.2.2.2"}, {5, 6}}},
                                                       {78, {{"a.1", "2.2.2.2"}, {1, 1}}}}));
    // The lines with an empty socket field and with "x7" both fall back to the pair, giving 3 + 4
    // = 7 each way. Socket number 0 also means none, so b.2 gets its 8 and 8 here.
    EXPECT_EQ(reading.pairs, (NetworkMonitor::FlowCounters{{{"a.1", "2.2.2.2"}, {7, 7}},
                                                           {{"b.2", "2.2.2.2"}, {8, 8}}}));
}

TEST(FlowParser, ALineThatIsNotUtf8CostsOnlyThatLine) {
    const QByteArray good = ",bytes_in,bytes_out,\nfoo.1,0,0,\ntcp4 1.1.1.1:1<->2.2.2.2:2,5,5,\n";
    EXPECT_EQ(parseLines(good).size(), 1);
    // Placed after the damaged process to show that counting resumes at the next readable process
    // line.
    const QByteArray odd = "bar.2,0,0,\ntcp4 1.1.1.1:1<->3.3.3.3:2,7,7,\n";
    // Strict UTF-8: an encoded surrogate, an overlong slash, a code point past U+10FFFF and
    // stray bytes are rejected.
    for (const QByteArray& bad : {QByteArray("\xED\xA0\x80"), QByteArray("\xC0\xAF"),
                                  QByteArray("\xF4\x90\x80\x80"), QByteArray("\xFF\xFE")}) {
        // In a process name: that process's connections go, the others stay.
        const auto named = parseLines(good + "ba" + bad + "r.3,0,0,\n" +
                                      "tcp4 1.1.1.1:1<->4.4.4.4:2,9,9,\n" + odd);
        EXPECT_EQ(QSet<Key>(named.keyBegin(), named.keyEnd()),
                  (QSet<Key>{{"foo.1", "2.2.2.2"}, {"bar.2", "3.3.3.3"}}))
            << bad.toHex().constData();
        // In a connection line: that connection goes, its process's others stay.
        const auto connection = parseLines(good + "tcp4 1.1.1.1:1<->5.5.5.5:2" + bad +
                                           ",3,3,\ntcp4 1.1.1.1:1<->6.6.6.6:2,4,4,\n");
        EXPECT_EQ(connection.size(), 2) << bad.toHex().constData();
        EXPECT_TRUE(connection.contains(Key{"foo.1", "6.6.6.6"}));
    }
    EXPECT_TRUE(parseLines("").isEmpty());
    EXPECT_TRUE(parseLines("\n\n\n").isEmpty());
    // A connection line before any process line counts for nobody.
    EXPECT_TRUE(parseLines("tcp4 1.1.1.1:1<->2.2.2.2:2,5,5,\n").isEmpty());
}

TEST(FlowParser, ByteCountsAreDigitsWithAnOptionalPlusUpTo2To64Minus1) {
    struct Case {
        const char* field;
        std::optional<uint64_t> bytes;  // absent: the connection line is left out
    };
    // The largest accepted value is 2^64 - 1, and one more is rejected rather than wrapped to 0.
    // Leading zeros do not count towards a length limit: the padded 42 has more digits than the
    // maximum itself.
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"0000000000000000000000042", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"4 2", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit three
    };
    for (const Case& c : cases) {
        // Only the incoming count varies. The outgoing one is a valid 0, so a missing entry can be
        // blamed on the field under test.
        const QByteArray text =
            QByteArray("p.1,0,0,\ntcp4 1.1.1.1:1<->2.2.2.2:2,") + c.field + ",0,\n";
        const auto counters = parseLines(text);
        const auto it = counters.constFind(Key{"p.1", "2.2.2.2"});
        if (c.bytes) {
            // Has to be fatal, because the next line dereferences the iterator.
            ASSERT_NE(it, counters.cend()) << c.field;
            EXPECT_EQ(it->inBytes, *c.bytes) << c.field;
        } else {
            EXPECT_EQ(it, counters.cend()) << c.field;
        }
    }
}

TEST(FlowParser, OnlyOutputEndingWithTheCompletionLineIsAReading) {
    const QByteArray lines = ",bytes_in,bytes_out,\nfoo.1,0,0,\ntcp4 1.1.1.1:1<->2.2.2.2:2,5,5,\n";
    // The completion line must be the last line that is not blank, and must match exactly. A count
    // of 0 is a valid reading without connections, which differs from no reading at all.
    const struct {
        const char* what;
        QByteArray output;
        std::optional<qsizetype> pairs;  // absent: no reading
    } cases[] = {
        {"whole", lines + ",complete,\n", 1},
        {"whole, without the last line feed", lines + ",complete,", 1},
        {"whole, blank lines after", lines + ",complete,\n\n", 1},
        {"an empty reading", ",bytes_in,bytes_out,\n,complete,\n", 0},
        {"the completion line alone", ",complete,\n", 0},
        {"nothing", "", std::nullopt},
        {"only the first line", ",bytes_in,bytes_out,\n", std::nullopt},
        {"cut after a connection line", lines, std::nullopt},
        {"cut inside a count", lines.left(lines.size() - 3), std::nullopt},
        {"cut inside the completion line", lines + ",compl", std::nullopt},
        {"lines after the completion line", ",complete,\n" + lines, std::nullopt},
        {"another last line", lines + ",complete,x\n", std::nullopt},
        {"the word alone", lines + "complete\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto counters = NetworkMonitor::parseNettopOutput(c.output);
        // Stops at the first mismatch, so the expected count is dereferenced below only when both
        // sides hold a value.
        ASSERT_EQ(counters.has_value(), c.pairs.has_value()) << c.what;
        if (counters) {
            EXPECT_EQ(counters->pairs.size(), *c.pairs) << c.what;
        }
    }
}
