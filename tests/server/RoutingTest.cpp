/*
 * Drives a StatsServer through answer() and checks the status, content type and body of what comes
 * back, with no client socket in between. ServerFixture starts a server for each test over fixture
 * folders for hardware and power; call() builds a request by hand, and rpc() adds the checks that
 * a JSON-RPC reply with a body has to pass. Monitor figures reach the answers through a published
 * copy, so the tests that attach a memory service poll for a figure instead of comparing at once.
 * The last tests need no server object and check the comparison and encoding of snapshots filled
 * in by hand.
 */
#include "monitors/FakeLoadReaders.h"
#include "monitors/MemoryMonitoringService.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxPowerSources.h"
#include "server/Loopback.h"
#include "server/StatsServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <limits>

using nlohmann::json;

namespace {

// A started server, answered the way its listener's threads answer: from the published copy.
struct ServerFixture : ::testing::Test {
    // The two sources stand before the server because it is handed pointers to them: members are
    // built in this order and destroyed in reverse, so both outlive it.
    LinuxHardwareSource hardware{TestSupport::fixture(QStringLiteral("hardware/laptop"))};
    LinuxPowerSources power{TestSupport::fixture(QStringLiteral("power/charge-laptop"))};
    StatsServer server{Loopback::freePort(), StatsServer::Dependencies{&hardware, &power, {}}};

    void SetUp() override {
        server.start();
        // start() is not asked for a result, so hasListener() tells whether the port was bound. A
        // fatal failure in SetUp keeps googletest from running the test body, and lastError()
        // supplies the reason.
        ASSERT_TRUE(server.hasListener()) << server.lastError().value_or(QString()).toStdString();
    }

    // The path goes in whole, query included. Without `headers` the request has neither Origin nor
    // Host, which the server accepts; only a header that is there and foreign is refused.
    Http::Response call(const char* method, const char* path, QByteArray body = {},
                        QHash<QString, QString> headers = {}) {
        Http::Request r;
        r.method = QString::fromLatin1(method);
        r.path = QString::fromLatin1(path);
        r.body = std::move(body);
        r.headers = std::move(headers);
        return server.answer(r);
    }
    // For requests that get a 200 with a JSON body. The checks here do not stop the test, so an
    // empty body, as a 202 or 400 from this route has, goes on to json::parse, which throws. Such
    // requests go through call() instead.
    json rpc(const QByteArray& body) {
        const Http::Response r = call("POST", "/mcp", body);
        EXPECT_EQ(r.status, QByteArray("200 OK")) << body.toStdString();
        EXPECT_EQ(r.contentType, QByteArray("application/json"));
        return json::parse(r.body.toStdString());
    }
};

}  // namespace

TEST_F(ServerFixture, Routes) {
    struct Case {
        const char* method;
        const char* path;
        QByteArray body;
        QByteArray status, type, responseBody;
    };
    // There is no "jsonrpc" member in the request; it is answered all the same, and the reply
    // carries one.
    const QByteArray ping = R"({"id":1,"method":"ping"})";
    // nlohmann::json keeps object keys sorted, so "id" comes before "jsonrpc" and "result"
    // whatever order they were set in, and the body can be compared byte for byte.
    const QByteArray pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    // Methods and paths match exactly, case included, apart from the "/mcp" prefix: a trailing
    // slash or a query is enough to make "/stats" unknown. An empty batch has nothing to answer
    // and gives 202, while one item that is not an object (the 3 beside a ping) turns the whole
    // batch into a 400, and the ping gets no answer either.
    const Case cases[] = {
        {"GET", "/stats/", {}, "404 Not Found", "text/plain", "Not Found"},
        {"GET", "/stats?x=1", {}, "404 Not Found", "text/plain", "Not Found"},
        {"get", "/stats", {}, "404 Not Found", "text/plain", "Not Found"},
        {"OPTIONS", "/mcp", {}, "404 Not Found", "text/plain", "Not Found"},
        {"HEAD", "/", {}, "404 Not Found", "text/plain", "Not Found"},
        {"GET", "/?x=1", {}, "404 Not Found", "text/plain", "Not Found"},
        {"GET", "//stats", {}, "404 Not Found", "text/plain", "Not Found"},
        {"GET", "/mcp", {}, "405 Method Not Allowed", "text/plain", {}},
        // "/mcp" is a prefix: whatever follows it reaches the JSON-RPC handler and nothing else.
        {"GET", "/mcpx", {}, "405 Method Not Allowed", "text/plain", {}},
        {"GET", "/mcp/../stats", {}, "405 Method Not Allowed", "text/plain", {}},
        {"GET", "/mcp/?x=1", {}, "405 Method Not Allowed", "text/plain", {}},
        {"POST", "/mcpx", ping, "200 OK", "application/json", pong},
        {"POST", "/mcp/", ping, "200 OK", "application/json", pong},
        {"POST", "/mcp/../stats", ping, "200 OK", "application/json", pong},
        {"POST", "/mcp/..%2f..%2fetc%2fpasswd", "", "400 Bad Request", "text/plain", {}},
        {"POST", "/mcp?x=1", ping, "200 OK", "application/json", pong},
        {"POST", "/MCP", ping, "404 Not Found", "text/plain", "Not Found"},
        {"POST", "/x/mcp", ping, "404 Not Found", "text/plain", "Not Found"},
        {"DELETE", "/mcp/", {}, "200 OK", "text/plain", {}},
        {"DELETE", "/mcp", {}, "200 OK", "text/plain", {}},
        {"DELETE", "/stats", {}, "404 Not Found", "text/plain", "Not Found"},
        {"POST", "/mcp", "[]", "202 Accepted", "text/plain", {}},
        {"POST",
         "/mcp",
         "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}",
         "202 Accepted",
         "text/plain",
         {}},
        {"POST", "/mcp", "", "400 Bad Request", "text/plain", {}},
        {"POST", "/mcp", "not json", "400 Bad Request", "text/plain", {}},
        {"POST", "/mcp", "42", "400 Bad Request", "text/plain", {}},
        {"POST", "/mcp", "\"text\"", "400 Bad Request", "text/plain", {}},
        {"POST",
         "/mcp",
         "[{\"id\":1,\"method\":\"ping\"}, 3]",
         "400 Bad Request",
         "text/plain",
         {}},
        {"POST", "/stats", "{}", "404 Not Found", "text/plain", "Not Found"},
    };
    for (const Case& c : cases) {
        const Http::Response r = call(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << ' ' << c.path << ' ' << c.body.toStdString();
        EXPECT_EQ(r.contentType, c.type) << c.method << ' ' << c.path;
        EXPECT_EQ(r.body, c.responseBody) << c.method << ' ' << c.path;
    }
    const Http::Response stats = call("GET", "/stats"), root = call("GET", "/");
    EXPECT_EQ(stats.status, QByteArray("200 OK"));
    EXPECT_EQ(stats.contentType, QByteArray("application/json"));
    // Only the "system" sections are compared. The two snapshots come from separate requests, so
    // their timestamps may fall in different seconds, while the system description is gathered
    // once when the server starts.
    EXPECT_EQ(json::parse(stats.body.toStdString()).at("system"),
              json::parse(root.body.toStdString()).at("system"));
}

// The header check comes before routing: without a foreign header "/nowhere" is a 404 and a GET of
// "/mcp" a 405, yet with one each of them turns into the same bare 403.
TEST_F(ServerFixture, ForeignOriginOrHostIsForbiddenOnEveryRoute) {
    struct Case {
        const char* header;
        const char* value;
        bool allowed;
    };
    const Case cases[] = {
        {"origin", "http://localhost", true},
        {"origin", "http://localhost:6274", true},
        {"origin", "http://127.0.0.1:8765", true},
        {"origin", "http://127.255.3.4", true},
        {"origin", "http://[::1]:3000", true},
        {"origin", "https://example.com", false},
        {"origin", "http://evil.localhost.com", false},
        {"origin", "http://128.0.0.1", false},
        {"origin", "null", false},
        {"origin", "http://localhost/path", false},
        {"origin", "http://127.0.0.1:80x", false},
        {"host", "127.0.0.1:8765", true},
        {"host", "localhost", true},
        {"host", "[::1]:8765", true},
        {"host", "attacker.example:8765", false},
        {"host", "", false},
        {"host", "127.0.0.256", false},
        {"host", "0x7f.0.0.1", false},
    };
    for (const Case& c : cases) {
        for (const char* route : {"/stats", "/mcp", "/nowhere"}) {
            const Http::Response r = call(
                "GET", route, {}, {{QString::fromLatin1(c.header), QString::fromLatin1(c.value)}});
            if (c.allowed) {
                // The three routes answer a GET with different statuses of their own (200, 405 and
                // 404), so all that can be asked of an allowed header is that it does not lead to
                // a 403.
                EXPECT_NE(r.status, QByteArray("403 Forbidden")) << c.header << ": " << c.value;
            } else {
                EXPECT_EQ(r.status, QByteArray("403 Forbidden"))
                    << c.header << ": " << c.value << ' ' << route;
                EXPECT_EQ(r.contentType, QByteArray("text/plain"));
                EXPECT_TRUE(r.body.isEmpty());
            }
        }
    }
}

TEST_F(ServerFixture, JsonRpcMethodsAndErrors) {
    json r = rpc(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
    EXPECT_EQ(r["id"], 1);
    EXPECT_EQ(r["jsonrpc"], "2.0");
    // A version given as text comes back as the client sent it, here an older one than the
    // server's default.
    EXPECT_EQ(r["result"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(r["result"]["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(r["result"]["serverInfo"],
              json::parse(R"({"name":"system-stats","version":"1.0.0"})"));
    // A version that is not text, or no params at all as in the request after this one, is no
    // error: the server answers with its default, 2025-06-18.
    EXPECT_EQ(rpc(R"({"id":"a","method":"initialize","params":{"protocolVersion":5}})")
                  ["result"]["protocolVersion"],
              "2025-06-18");
    r = rpc(R"({"id":"a","method":"initialize"})");
    EXPECT_EQ(r["id"], "a");
    EXPECT_EQ(r["result"]["protocolVersion"], "2025-06-18");
    r = rpc(R"({"id":null,"method":"ping"})");
    // contains() has to come first. On a json that is not const, r["id"] adds a missing member as
    // null, so is_null() alone would also pass for a reply without an id.
    EXPECT_TRUE(r.contains("id") && r["id"].is_null());
    EXPECT_EQ(r["result"], json::object());

    struct Error {
        const char* body;
        int code;
        const char* message;
    };
    // An unknown method is -32601, but an unknown tool is -32602, since there the method exists
    // and its parameter is wrong. Params that are absent, empty, an array or hold a name that is
    // not text end in the same message.
    const Error errors[] = {
        {R"({"id":2,"method":"resources/list"})", -32601, "Method not found: resources/list"},
        {R"({"id":2,"method":"tools/call"})", -32602, "Missing tool name"},
        {R"({"id":2,"method":"tools/call","params":{}})", -32602, "Missing tool name"},
        {R"({"id":2,"method":"tools/call","params":{"name":5}})", -32602, "Missing tool name"},
        {R"({"id":2,"method":"tools/call","params":[1]})", -32602, "Missing tool name"},
        {R"({"id":2,"method":"tools/call","params":{"name":"get_gpu"}})", -32602,
         "Unknown tool: get_gpu"},
    };
    for (const Error& e : errors) {
        r = rpc(e.body);
        EXPECT_EQ(r["id"], 2) << e.body;
        EXPECT_EQ(r["error"]["code"], e.code) << e.body;
        EXPECT_EQ(r["error"]["message"], e.message) << e.body;
        EXPECT_FALSE(r.contains("result"));
    }
    // An id is a string, a number or null, and comes back as it was sent; any other id makes
    // an invalid request, answered with a null id.
    const struct {
        const char* id;
        bool valid;
    } ids[] = {
        {R"("a")", true},       {"0", true},     {"-7", true},
        {"2.5", true},          {"1e300", true}, {"18446744073709551615", true},
        {"null", true},         {"true", false}, {"false", false},
        {"[]", false},          {"[1]", false},  {"{}", false},
        {R"({"id":1})", false},
    };
    // The id is spliced in as raw JSON, so text brings its own quotes, and parsing the same
    // characters again gives the value to expect. 18446744073709551615 is 2^64 - 1, the largest
    // unsigned 64-bit integer.
    for (const auto& k : ids) {
        r = rpc(QByteArray(R"({"jsonrpc":"2.0","method":"ping","id":)") + k.id + "}");
        if (k.valid) {
            EXPECT_EQ(r["id"], json::parse(k.id)) << k.id;
            EXPECT_EQ(r["result"], json::object()) << k.id;
        } else {
            // Comparing the whole reply also shows that it has no "result" beside the error.
            EXPECT_EQ(
                r,
                json::parse(
                    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"))
                << k.id;
        }
    }
    // Nested 30,000 deep, as an array or an object, whatever the method.
    for (const QByteArray& deep :
         {QByteArray(30000, '[') + QByteArray(30000, ']'),
          QByteArray("{\"a\":").repeated(30000) + "1" + QByteArray(30000, '}')}) {
        // The id is judged before the method: "nope" gives -32600 here instead of -32601, and
        // "tools/call" does not get as far as its missing name. The object form alone is 30000 * 5
        // + 1 + 30000 = 180,001 bytes, more than the 65,536 the listener's own test lets through;
        // it arrives because call() goes straight to answer().
        for (const char* method : {"ping", "tools/call", "nope"}) {
            r = rpc(R"({"method":")" + QByteArray(method) + R"(","id":)" + deep + "}");
            EXPECT_TRUE(r["id"].is_null()) << method;
            EXPECT_EQ(r["error"]["code"], -32600) << method;
        }
    }

    // No text method, or no id: never answered.
    for (const char* body : {R"({"id":1})", R"({"id":1,"method":7})", R"({"method":"ping"})"})
        EXPECT_EQ(call("POST", "/mcp", body).status, QByteArray("202 Accepted")) << body;

    // A batch answers what needs an answer, in order.
    r = rpc(
        R"([{"method":"notifications/initialized"},{"id":7,"method":"ping"},{"id":8,"method":"x"}])");
    ASSERT_TRUE(r.is_array());
    // Three requests go in and two replies come out. The notification leaves no gap, so r[0]
    // answers the second request, and the unknown method fails by itself without spoiling the ping
    // before it.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["id"], 7);
    EXPECT_EQ(r[1]["error"]["code"], -32601);
    // The envelope is compact JSON.
    EXPECT_EQ(call("POST", "/mcp", R"({"id":1,"method":"ping"})").body,
              QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
}

TEST_F(ServerFixture, ToolsListAndEveryTool) {
    const json list = rpc(R"({"id":1,"method":"tools/list"})")["result"]["tools"];
    // The order counts: the list is compared index by index, and its first entry is the one whose
    // description is checked word for word below.
    const std::vector<std::string> names = {"get_system_stats",  "get_cpu_usage",
                                            "get_memory_usage",  "get_disk_usage",
                                            "get_network_usage", "get_battery"};
    ASSERT_EQ(list.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(list[i]["name"], names[i]);
        EXPECT_FALSE(list[i]["description"].get<std::string>().empty());
        EXPECT_EQ(list[i]["inputSchema"], json::parse(R"({"type":"object","properties":{}})"));
    }
    EXPECT_EQ(
        list[0]["description"],
        "Full live system snapshot: CPU, memory, disk, network, battery, and hardware/OS info.");

    // Each list must be in alphabetical order, because items() walks nlohmann's sorted keys and
    // the two vectors are compared whole; that catches extra keys as well as missing ones. The
    // battery list also depends on the power fixture, since a battery figure without a value is
    // left out of the text.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"get_system_stats",
         {"battery", "cpu", "disk", "memory", "network", "system", "timestamp"}},
        {"get_cpu_usage", {"systemPercent", "usagePercent", "userPercent"}},
        {"get_memory_usage",
         {"activeGB", "compressedGB", "freeGB", "totalGB", "usagePercent", "usedGB", "wiredGB"}},
        {"get_disk_usage",
         {"freeGB", "readBytesPerSec", "totalGB", "usagePercent", "usedGB", "writeBytesPerSec"}},
        {"get_network_usage",
         {"downloadBytesPerSec", "sessionDownloadBytes", "sessionUploadBytes",
          "uploadBytesPerSec"}},
        {"get_battery",
         {"cycleCount", "healthStatus", "isCharging", "isPresent", "maximumCapacityPercent",
          "percentage", "powerSource", "timeRemainingMinutes"}},
    };
    for (const auto& [name, expected] : keys) {
        // No tool declares an argument, and the stray "x" is ignored, not turned into an error.
        const json r =
            rpc(QByteArray::fromStdString(R"({"id":3,"method":"tools/call","params":{"name":")" +
                                          name + R"(","arguments":{"x":1}}})"));
        const json& result = r["result"];
        EXPECT_EQ(result["isError"], false) << name;
        ASSERT_EQ(result["content"].size(), 1u);
        EXPECT_EQ(result["content"][0]["type"], "text");
        const std::string text = result["content"][0]["text"];
        // A tool's result is JSON inside a JSON string, so it is parsed a second time below. A
        // line break, two spaces and a quote are how the first key of an object indented by two
        // begins; compact JSON has no such run.
        EXPECT_NE(text.find("\n  \""), std::string::npos) << "pretty-printed: " << name;
        std::vector<std::string> got;
        const json parsed = json::parse(text);
        for (const auto& item : parsed.items()) got.push_back(item.key());
        EXPECT_EQ(got, expected) << name;
    }
}

TEST_F(ServerFixture, AFigureJsonCannotHoldIsNeverPublished) {
    // The snapshot is the test's own copy. Passing it to the two-argument answer() puts figures in
    // the reply that the server itself never published.
    StatsSnapshot s = server.snapshot();
    s.cpu.currentUsage = std::numeric_limits<double>::quiet_NaN();
    s.disk.readBytesPerSec = std::numeric_limits<double>::infinity();
    const auto ask = [&](const char* method, const char* path, const QByteArray& body = {}) {
        Http::Request r;
        r.method = QString::fromLatin1(method);
        r.path = QString::fromLatin1(path);
        r.body = body;
        return server.answer(r, s);
    };
    // The whole body falls back to an empty object, because "/stats" carries the cpu and disk
    // sections together with the rest.
    EXPECT_EQ(ask("GET", "/stats").body, QByteArray("{}"));
    // A tool whose section holds such a figure fails as a tool call; the others answer.
    const struct {
        const char* tool;
        bool failed;
    } cases[] = {{"get_system_stats", true},   {"get_cpu_usage", true},
                 {"get_disk_usage", true},     {"get_memory_usage", false},
                 {"get_network_usage", false}, {"get_battery", false}};
    for (const auto& c : cases) {
        const Http::Response r =
            ask("POST", "/mcp",
                QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")") +
                    c.tool + R"("}})");
        const json result = json::parse(r.body.toStdString())["result"];
        // The failure is reported inside "result" through isError, not as a JSON-RPC "error": the
        // call was well formed, and only its figures could not be written.
        EXPECT_EQ(result["isError"], c.failed) << c.tool;
        const std::string text = result["content"][0]["text"];
        if (c.failed)
            EXPECT_EQ(text, "{}") << c.tool;
        else
            EXPECT_TRUE(json::parse(text).is_object() && !json::parse(text).empty()) << c.tool;
        // nlohmann::json writes NaN and infinity as null when it dumps them, so a null in the text
        // would mean that such a figure had slipped through.
        EXPECT_EQ(text.find("null"), std::string::npos) << c.tool;
    }
}

TEST_F(ServerFixture, SnapshotReadsBatteryAndCachedSystem) {
    // Never started: no figures are published, and the battery is read all the same.
    StatsServer fresh(Loopback::freePort(), StatsServer::Dependencies{&hardware, &power, {}});
    EXPECT_FALSE(fresh.cachedSystem().has_value());
    StatsSnapshot s = fresh.snapshot();
    // Checked again because taking a snapshot must not gather the system description as a side
    // effect; here it stays absent, and the system section keeps its defaults.
    EXPECT_FALSE(fresh.cachedSystem().has_value());
    EXPECT_FALSE(s.system.model.has_value());
    EXPECT_EQ(s.system.logicalCores, 0);
    EXPECT_TRUE(s.battery.isPresent);

    // Started: the description is gathered once and published.
    ASSERT_TRUE(server.cachedSystem().has_value());
    s = server.snapshot();
    EXPECT_EQ(s.system.model, QStringLiteral("20XW004GUS"));
    EXPECT_EQ(s.system.logicalCores, 4);
    EXPECT_EQ(s.system.computerName, QStringLiteral("Ada's Laptop"));
    EXPECT_TRUE(s.battery.isPresent);
    EXPECT_EQ(s.battery.percentage, 81);
    EXPECT_EQ(s.battery.maximumCapacityPercent, 80);
    EXPECT_EQ(s.battery.healthStatus, QStringLiteral("Normal"));
    EXPECT_EQ(s.battery.timeRemainingMinutes, 120);
    EXPECT_EQ(s.battery.cycleCount, 123);
    // Services absent: their sections are zeros.
    EXPECT_EQ(s.cpu.currentUsage, 0.0);
    EXPECT_EQ(s.network.sessionDownload, 0u);
    EXPECT_TRUE(QDateTime::fromString(s.timestamp, Qt::ISODate).isValid());
    EXPECT_TRUE(s.timestamp.endsWith(QLatin1Char('Z')));
    // "2025-06-18T09:30:00Z" has 10 + 1 + 8 + 1 = 20 characters, so the length rules out fractions
    // of a second.
    EXPECT_EQ(s.timestamp.size(), 20);
}

TEST_F(ServerFixture, SnapshotReadsTheMonitorsWhileTheyExist) {
    auto stats = std::make_shared<FakeMemory>();
    stats->next = MemoryStats{2ULL << 30, 1ULL << 30, 0, 8ULL << 30};
    auto* memory =
        new MemoryMonitoringService(new MemoryMonitor(stats, std::make_shared<FakeLister>()));
    memory->monitor()->sample();
    server.setMemory(memory);
    const double totalGB = memory->monitor()->statistics().totalGB;
    // Zero is also what the server reports without a memory service, so a total of 0 would let the
    // wait below succeed before anything had been published.
    ASSERT_GT(totalGB, 0.0);
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return server.snapshot().memory.totalGB == totalGB; }));
    // The total and the active figure are published together, so once the total has shown up this
    // one needs no wait of its own.
    EXPECT_EQ(server.snapshot().memory.activeGB, memory->monitor()->statistics().activeGB);
    delete memory;  // a service that is gone gives zeros
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.snapshot().memory.totalGB == 0.0; }));
    EXPECT_EQ(server.snapshot().memory.activeGB, 0.0);
}

TEST_F(ServerFixture, SnapshotTextFollowsEveryChange) {
    // The encoded text is kept between requests; a changed figure must never be answered stale.
    auto stats = std::make_shared<FakeMemory>();
    stats->next = MemoryStats{2ULL << 30, 1ULL << 30, 0, 8ULL << 30};
    auto* memory =
        new MemoryMonitoringService(new MemoryMonitor(stats, std::make_shared<FakeLister>()));
    memory->monitor()->sample();
    server.setMemory(memory);
    const auto activeGB = [&] {
        return json::parse(call("GET", "/stats").body.toStdString())["memory"]["activeGB"];
    };
    const auto shows = [&](double gb) {
        return TestSupport::waitUntil([&] { return activeGB() == gb; });
    };
    EXPECT_TRUE(shows(2.0));
    EXPECT_EQ(activeGB(), 2.0);
    // The fake is shared with the monitor, so the change is picked up by the next sample(). 3ULL
    // << 30 bytes divided by 2^30 is exactly 3.0, which is why comparing doubles with == works
    // here.
    stats->next->activeBytes = 3ULL << 30;
    memory->monitor()->sample();
    EXPECT_TRUE(shows(3.0));
    // The tool has to show the new figure as well. There is no wait, because "/stats" has already
    // answered with it.
    const json tool = rpc(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_system_stats"}})");
    EXPECT_EQ(
        json::parse(tool["result"]["content"][0]["text"].get<std::string>())["memory"]["activeGB"],
        3.0);
    delete memory;
    EXPECT_TRUE(shows(0.0));
}

TEST(StatsSnapshotJson, EncodesLikeComparesWhatTheTextShows) {
    const StatsSnapshot a;
    StatsSnapshot b;
    EXPECT_TRUE(a.encodesLike(b));
    b.cpu.userUsage = -0.0;  // written as -0.0, unlike 0.0
    // Plain == holds 0.0 and -0.0 to be equal, and would let a kept text stand for a value that is
    // written differently.
    EXPECT_FALSE(a.encodesLike(b));
    // Starting again from `a` before each change leaves a single field different, so each check
    // speaks for that field alone.
    b = a;
    b.network.sessionUpload = 1;
    EXPECT_FALSE(a.encodesLike(b));
    b = a;
    b.battery.powerSource = QString();
    EXPECT_FALSE(a.encodesLike(b));
    b = a;
    b.system.memoryGB = 0.5;
    EXPECT_FALSE(a.encodesLike(b));
    b = a;
    b.timestamp = QStringLiteral("2025-06-18T09:30:01Z");
    // The timestamp counts too: a snapshot one second younger needs a text of its own even when no
    // figure has moved.
    EXPECT_FALSE(a.encodesLike(b));
}

TEST(StatsSnapshotJson, GoldenText) {
    StatsSnapshot s;
    s.timestamp = QStringLiteral("2025-06-18T09:30:00Z");
    // The values follow the order of the struct's fields, not the sorted order of the text: usage,
    // user, system here. Memory is usage, used, free, total, active, wired, compressed, and disk
    // is usage, used, free, total, read, write.
    s.cpu = {12.5, 8.25, 4.25};
    s.memory = {50, 8, 8, 16, 5, 2, 1};
    s.disk = {25, 125, 375, 500, 1024, 2048};
    // The session counters must stay integers all the way. 2^53 + 1 = 9007199254740993 is the
    // first whole number a double cannot hold, and would come out ending in 992 if it passed
    // through one.
    s.network = {1500.5, 250, std::numeric_limits<std::uint64_t>::max(), (1ULL << 53) + 1};
    // Only three battery fields are set, and the expected text has just those three: a battery
    // figure without a value is left out, not written as null or zero.
    s.battery.isPresent = false;
    s.battery.powerSource = QStringLiteral("AC Power");
    s.battery.healthStatus = QStringLiteral("Unknown");
    s.system.model = QStringLiteral("x86_64");
    s.system.logicalCores = 8;
    s.system.memoryGB = 16;
    s.system.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    // Floating-point figures keep a decimal point even when whole (16 becomes 16.0) and integers
    // have none, so changing a field's type changes this text.
    const std::string expected = R"json({
  "battery": {
    "healthStatus": "Unknown",
    "isPresent": false,
    "powerSource": "AC Power"
  },
  "cpu": {
    "systemPercent": 4.25,
    "usagePercent": 12.5,
    "userPercent": 8.25
  },
  "disk": {
    "freeGB": 375.0,
    "readBytesPerSec": 1024.0,
    "totalGB": 500.0,
    "usagePercent": 25.0,
    "usedGB": 125.0,
    "writeBytesPerSec": 2048.0
  },
  "memory": {
    "activeGB": 5.0,
    "compressedGB": 1.0,
    "freeGB": 8.0,
    "totalGB": 16.0,
    "usagePercent": 50.0,
    "usedGB": 8.0,
    "wiredGB": 2.0
  },
  "network": {
    "downloadBytesPerSec": 1500.5,
    "sessionDownloadBytes": 18446744073709551615,
    "sessionUploadBytes": 9007199254740993,
    "uploadBytesPerSec": 250.0
  },
  "system": {
    "logicalCores": 8,
    "memoryGB": 16.0,
    "model": "x86_64",
    "osVersion": "Debian GNU/Linux 12 (bookworm)"
  },
  "timestamp": "2025-06-18T09:30:00Z"
})json";
    EXPECT_EQ(StatsServer::encodeSnapshot(s), expected);

    // A value JSON cannot hold turns the whole text into "{}".
    s.cpu.currentUsage = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(StatsServer::encodeSnapshot(s), "{}");
    // A finite value goes back in first, so that the infinity in the disk section is the only
    // cause of the second "{}".
    s.cpu.currentUsage = 1;
    s.disk.readBytesPerSec = std::numeric_limits<double>::infinity();
    EXPECT_EQ(StatsServer::encodeSnapshot(s), "{}");
    // At this point the disk section still holds the infinity and the cpu section is finite.
    // Sections are encoded separately and a failure is an empty optional, which is how one tool
    // can fail while the others answer.
    EXPECT_FALSE(SnapshotJson::encode(SnapshotJson::toJson(s.disk)).has_value());
    EXPECT_TRUE(SnapshotJson::encode(SnapshotJson::toJson(s.cpu)).has_value());
}

TEST(StatsSnapshotJson, SystemModelFallsBackToMachine) {
    SystemInfo info;
    info.machine = QStringLiteral("aarch64");
    EXPECT_EQ(StatsSnapshot::System::from(info).model, QStringLiteral("aarch64"));
    // With both set, the model identifier wins and the machine name is ignored.
    info.modelIdentifier = QStringLiteral("Mac15,8");
    EXPECT_EQ(StatsSnapshot::System::from(info).model, QStringLiteral("Mac15,8"));
    info = SystemInfo{};
    EXPECT_FALSE(StatsSnapshot::System::from(info).model.has_value());
    // With neither set, the key is missing from the JSON altogether, not present with a null.
    EXPECT_FALSE(SnapshotJson::toJson(StatsSnapshot::System::from(info)).contains("model"));
}
