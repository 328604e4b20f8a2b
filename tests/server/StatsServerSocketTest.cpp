// The server over real loopback sockets, talking HTTP the way clients do.
#include "monitors/FakeLoadReaders.h"
#include "monitors/MemoryMonitoringService.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxPowerSources.h"
#include "server/StatsServer.h"
#include "server/Loopback.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Loopback::connectTo;
using Loopback::freePort;

struct Received {
    std::string bytes;
    bool closed = false;  // the server closed the connection (end of stream or reset)
};

// Reads until the peer closes or `timeout` passes.
Received readAll(int fd, std::chrono::milliseconds timeout) {
    Received r;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[8192];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (::poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            r.closed = true;
            break;
        }
        r.bytes.append(buf, size_t(n));
    }
    return r;
}

struct Talk {
    std::vector<std::string> segments;
    std::chrono::milliseconds pause{0};
    bool halfClose = false;
    std::chrono::milliseconds readTimeout{3000};
};

// Runs the client on its own thread while the main thread's event loop serves the request.
Received talk(std::uint16_t port, Talk t) {
    auto future = std::async(std::launch::async, [port, t] {
        const int fd = connectTo(port);
        if (fd < 0) return Received{};
        for (const std::string& s : t.segments) {
            ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
            if (t.pause.count()) std::this_thread::sleep_for(t.pause);
        }
        if (t.halfClose) ::shutdown(fd, SHUT_WR);
        Received r = readAll(fd, t.readTimeout);
        ::close(fd);
        return r;
    });
    TestSupport::waitUntil([&] { return future.wait_for(0ms) == std::future_status::ready; }, 10s);
    return future.get();
}

Received request(std::uint16_t port, const std::string& bytes) { return talk(port, {{bytes}}); }

std::string post(const std::string& body, const std::string& extra = {}) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Accept: application/json, text/event-stream\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string statusLine(const Received& r) { return r.bytes.substr(0, r.bytes.find("\r\n")); }

json bodyJson(const Received& r) {
    const auto at = r.bytes.find("\r\n\r\n");
    return json::parse(r.bytes.substr(at + 4));
}

class CountingHardware : public LinuxHardwareSource {
public:
    using LinuxHardwareSource::LinuxHardwareSource;
    std::optional<QString> modelIdentifier() const override {
        ++gatherings;
        return LinuxHardwareSource::modelIdentifier();
    }
    mutable int gatherings = 0;
};

struct SocketFixture : ::testing::Test {
    CountingHardware hardware{TestSupport::fixture(QStringLiteral("hardware/laptop"))};
    LinuxPowerSources power{TestSupport::fixture(QStringLiteral("power/none"))};
    std::uint16_t port = freePort();
    // A generous request time, so that a loaded machine never cuts a test's slow client short;
    // the test of the timeout itself shortens it.
    HttpListener::Options options{3000ms, 64, 200ms};

    std::unique_ptr<StatsServer> make() {
        return std::make_unique<StatsServer>(port,
                                             StatsServer::Dependencies{&hardware, &power, options});
    }
    std::unique_ptr<StatsServer> running() {
        auto server = make();
        server->start();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }))
            << server->lastError().value_or(QString()).toStdString();
        return server;
    }
};

}  // namespace

TEST_F(SocketFixture, ServesTheSnapshot) {
    auto server = running();
    const Received r = request(
        port, "GET /stats HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.closed);
    EXPECT_NE(r.bytes.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(r.bytes.find("\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"),
              std::string::npos);
    const json snapshot = bodyJson(r);
    EXPECT_EQ(snapshot["system"]["model"], "20XW004GUS");
    EXPECT_EQ(snapshot["battery"]["isPresent"], false);
}

TEST_F(SocketFixture, McpConversationInClientOrder) {
    auto server = running();
    Received r = request(
        port,
        post(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    ASSERT_EQ(statusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyJson(r)["result"]["serverInfo"]["name"], "system-stats");

    r = request(port, post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(statusLine(r), "HTTP/1.1 202 Accepted");
    EXPECT_NE(r.bytes.find("Content-Length: 0\r\n"), std::string::npos);

    r = request(port, "GET /mcp HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 405 Method Not Allowed");

    r = request(port, post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    EXPECT_EQ(bodyJson(r)["result"]["tools"].size(), 6u);

    for (const char* tool : {"get_system_stats", "get_cpu_usage", "get_memory_usage",
                             "get_disk_usage", "get_network_usage", "get_battery"}) {
        r = request(
            port, post(std::string(
                           R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")") +
                       tool + R"(","arguments":{}}})"));
        const json result = bodyJson(r)["result"];
        EXPECT_EQ(result["isError"], false) << tool;
        EXPECT_TRUE(json::parse(result["content"][0]["text"].get<std::string>()).is_object())
            << tool;
    }

    r = request(
        port,
        post(
            R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":9,"method":"ping"}])"));
    EXPECT_EQ(bodyJson(r), json::parse(R"([{"jsonrpc":"2.0","id":9,"result":{}}])"));

    r = request(port, "DELETE /mcp HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 200 OK");
    r = request(port, post("{not json"));
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");
    r = request(port, "GET /nowhere HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.bytes.substr(r.bytes.size() - 13), "\r\n\r\nNot Found");
}

TEST_F(SocketFixture, SegmentsHalfCloseAndPipelining) {
    auto server = running();
    // One byte at a time, then the client shuts its sending side: still answered, once.
    std::vector<std::string> bytes;
    for (char c : post(R"({"id":1,"method":"ping"})")) bytes.emplace_back(1, c);
    Received r = talk(port, {bytes, 1ms, true});
    EXPECT_EQ(statusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyJson(r)["id"], 1);
    EXPECT_TRUE(r.closed);

    // Two requests back to back: only the first is answered.
    r = request(port, "GET /nowhere HTTP/1.1\r\n\r\nGET /stats HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.bytes.find("HTTP/1.1", 1), std::string::npos);

    // A head that never completes before the client closes: no response at all.
    r = talk(port, {{"GET /stats HTTP/1.1\r\nHost: x"}, 0ms, true});
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.bytes.empty());
}

TEST_F(SocketFixture, BoundsAndBadRequests) {
    options.requestTimeout = 300ms;
    auto server = running();
    // A slow client is closed without an answer once the request time is up.
    const auto begin = std::chrono::steady_clock::now();
    Received r = talk(port, {{"GET /stats HTTP/1.1\r\n"}, 0ms, false, 3000ms});
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);

    // Too many bytes without a complete request.
    r = talk(port, {{std::string(70000, 'a')}});
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");
    // A declared length beyond the bound, or negative, is refused at once.
    r = request(port, "POST /mcp HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");
    r = request(port, "POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");
    // A complete head that cannot be read, or lines ended by a bare LF, are answered without
    // waiting for the timeout.
    for (const char* bad :
         {"NONSENSE\r\n\r\n", "GET /stats HTTP/1.1\n\n", "GET /stats HTTP/1.1\nHost"}) {
        r = talk(port, {{bad}, 0ms, false, 250ms});
        EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request") << bad;
        EXPECT_NE(r.bytes.find("Content-Length: 0\r\n"), std::string::npos);
    }
    // Two lengths that differ.
    r = request(port,
                "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 24\r\n\r\n"
                R"({"id":1,"method":"ping"})");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");

    // A web page's request.
    r = request(port, "GET /stats HTTP/1.1\r\nOrigin: https://example.com\r\n\r\n");
    EXPECT_EQ(statusLine(r), "HTTP/1.1 403 Forbidden");
    r = request(port, post(R"({"id":1,"method":"ping"})", "Origin: http://localhost:6274\r\n"));
    EXPECT_EQ(statusLine(r), "HTTP/1.1 200 OK");
}

TEST_F(SocketFixture, StartStopLifecycle) {
    auto server = make();
    server->stop();  // stopping a stopped server changes nothing
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->lastError().has_value());

    server->start();
    server->start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }));
    const int gathered = hardware.gatherings;
    EXPECT_EQ(gathered, 1);

    server->stop();
    EXPECT_FALSE(server->isRunning());
    // The port is free at once.
    QTcpServer other;
    EXPECT_TRUE(other.listen(QHostAddress::LocalHost, port));
    other.close();

    server->start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }));
    EXPECT_EQ(hardware.gatherings, gathered);  // the description is kept from the first start
}

TEST_F(SocketFixture, TakenPortReportsTheSystemsText) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
    auto server = make();
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->lastError(),
              QString::fromLocal8Bit(std::strerror(EADDRINUSE)));  // the system's text
    EXPECT_FALSE(server->hasListener());
    EXPECT_TRUE(server->cachedSystem().has_value());  // gathered before the port is taken up
    TestSupport::spin(50ms);
    EXPECT_FALSE(server->isRunning());

    holder.close();
    server->start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }));
    EXPECT_FALSE(server->lastError().has_value());  // the ready report clears it

    StatsServer zero(0, StatsServer::Dependencies{&hardware, &power, options});
    zero.start();
    EXPECT_EQ(zero.lastError(), QStringLiteral("Invalid port 0"));
}

TEST_F(SocketFixture, ReportsOfAReplacedListenerAreIgnored) {
    auto server = make();
    // The first listener's ready report is still queued when it is stopped.
    server->start();
    server->stop();
    TestSupport::spin(100ms);
    EXPECT_FALSE(server->isRunning());

    // Its cancelled report must not stop the listener that replaced it.
    server->start();
    server->stop();
    server->start();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }));
    TestSupport::spin(100ms);
    EXPECT_TRUE(server->isRunning());
}

TEST_F(SocketFixture, AnswersFollowThePublishedFigures) {
    auto stats = std::make_shared<FakeMemory>();
    stats->next = MemoryStats{2ULL << 30, 1ULL << 30, 0, 8ULL << 30};
    auto* memory =
        new MemoryMonitoringService(new MemoryMonitor(stats, std::make_shared<FakeLister>()));
    memory->monitor()->sample();
    auto server = make();
    server->setMemory(memory);
    server->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server->isRunning(); }));
    const auto activeGB = [&] {
        const Received r = request(port, "GET /stats HTTP/1.1\r\n\r\n");
        return r.bytes.empty() ? json() : bodyJson(r)["memory"]["activeGB"];
    };
    const auto tool = [&] {
        const Received r = request(
            port, post(R"({"id":1,"method":"tools/call","params":{"name":"get_memory_usage"}})"));
        return json::parse(
            bodyJson(r)["result"]["content"][0]["text"].get<std::string>())["activeGB"];
    };
    EXPECT_EQ(activeGB(), 2.0);
    // A change reaches the answers once the main thread has published it.
    stats->next->activeBytes = 3ULL << 30;
    memory->monitor()->sample();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activeGB() == 3.0; }));
    EXPECT_EQ(tool(), 3.0);
    delete memory;  // a service that is gone gives zeros
    EXPECT_TRUE(TestSupport::waitUntil([&] { return activeGB() == 0.0; }));
}

TEST_F(SocketFixture, AnswersWithoutTheMainThread) {
    auto server = running();
    // No event loop runs here while the client waits: the listener's threads answer alone.
    const int fd = connectTo(port);
    const std::string bytes =
        post(R"([{"id":1,"method":"tools/call","params":{"name":"get_cpu_usage"}},)"
             R"({"id":2,"method":"tools/call","params":{"name":"get_system_stats"}}])");
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const Received r = readAll(fd, 3000ms);
    ::close(fd);
    ASSERT_EQ(statusLine(r), "HTTP/1.1 200 OK");
    const json batch = bodyJson(r);
    ASSERT_EQ(batch.size(), 2u);
    // Both calls of one batch come from one reading.
    const json whole = json::parse(batch[1]["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(json::parse(batch[0]["result"]["content"][0]["text"].get<std::string>()),
              whole["cpu"]);
}

TEST_F(SocketFixture, AnIdThatIsNoStringNumberOrNullIsAnInvalidRequest) {
    auto server = running();
    // 30,000 levels fit the request bound; writing such an id back once cost a stack frame
    // per level on the listener's thread.
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"an array nested 30,000 deep",
         R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})"},
        {"a method the server lacks", R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"x/y"})"},
        {"a tool call",
         R"({"id":)" + deep + R"(,"method":"tools/call","params":{"name":"get_cpu_usage"}})"},
        {"an object", R"({"id":{"a":1},"method":"ping"})"},
        {"an empty array", R"({"id":[],"method":"ping"})"},
        {"true", R"({"id":true,"method":"ping"})"},
    };
    for (const auto& c : cases) {
        const Received r = request(port, post(c.body));
        ASSERT_EQ(statusLine(r), "HTTP/1.1 200 OK") << c.what;
        const json answer = bodyJson(r);
        EXPECT_EQ(
            answer,
            json::parse(
                R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"))
            << c.what;
    }
    // Deep values anywhere else in a request are read, never copied into the answer.
    const struct {
        const char* what;
        std::string body;
        const char* answer;
    } elsewhere[] = {
        {"protocol version",
         R"({"id":1,"method":"initialize","params":{"protocolVersion":)" + deep + "}}",
         "/result/protocolVersion"},
        {"tool arguments",
         R"({"id":1,"method":"tools/call","params":{"name":"get_cpu_usage","arguments":)" + deep +
             "}}",
         "/result/content"},
        {"params of ping", R"({"id":1,"method":"ping","params":)" + deep + "}", "/result"},
    };
    for (const auto& c : elsewhere) {
        const Received r = request(port, post(c.body));
        ASSERT_EQ(statusLine(r), "HTTP/1.1 200 OK") << c.what;
        const json answer = bodyJson(r);
        EXPECT_EQ(answer["id"], 1) << c.what;
        EXPECT_TRUE(answer.contains(json::json_pointer(c.answer))) << c.what;
    }
    // In a batch it costs only its own answer.
    const Received batch = request(
        port, post(R"([{"id":)" + deep + R"(,"method":"ping"},{"id":"x","method":"ping"}])"));
    ASSERT_EQ(statusLine(batch), "HTTP/1.1 200 OK");
    const json answers = bodyJson(batch);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]["id"].is_null());
    EXPECT_EQ(answers[0]["error"]["code"], -32600);
    EXPECT_EQ(answers[1]["id"], "x");
    EXPECT_EQ(answers[1]["result"], json::object());
}

TEST_F(SocketFixture, DestroyingTheServerClosesItsConnections) {
    auto server = running();
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    const std::string head = "GET /stats HTTP/1.1\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    server.reset();
    const Received r = readAll(fd, 3000ms);
    ::close(fd);
    EXPECT_TRUE(r.closed);
    EXPECT_TRUE(r.bytes.empty());
}
