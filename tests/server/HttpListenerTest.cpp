// The listener alone over loopback sockets: who keeps a slot, for how long, and how much a
// request may take.
#include "server/HttpListener.h"
#include "server/Loopback.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Loopback::freePort;

// A client socket, closed when it goes.
struct Client {
    int fd = -1;
    explicit Client(std::uint16_t port, int receiveBuffer = 0)
        : fd(Loopback::connectTo(port, receiveBuffer)) {}
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::string& bytes) const {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Everything until the server closes, or what came within `timeout`; `closed` tells which.
    std::string readAll(std::chrono::milliseconds timeout, bool* closed = nullptr) const {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buf[65536];
        if (closed) *closed = false;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            out.append(buf, std::size_t(n));
        }
        return out;
    }
    bool closedWithin(std::chrono::milliseconds timeout) const {
        bool closed = false;
        readAll(timeout, &closed);
        return closed;
    }
};

std::string statusLine(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n")); }

struct ListenerFixture : ::testing::Test {
    std::uint16_t port = freePort();
    // Generous times so that a loaded machine never cuts a client short; tests that look at a
    // deadline shorten it.
    HttpListener::Options options{5000ms, 64, 200ms, 3};
    std::unique_ptr<HttpListener> listener;
    std::string answer = "pong";

    void listen() {
        listener = std::make_unique<HttpListener>(options);
        const std::string body = answer;
        const auto failure = listener->listen(
            port,
            [body](const Http::Request& request, const HttpListener::ClientGone&) {
                return Http::serialize({"200 OK", "text/plain",
                                        request.body.isEmpty()
                                            ? QByteArray::fromStdString(body)
                                            : QByteArray::number(request.body.size())});
            },
            [](HttpListener::State, QString) {});
        ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    }
    bool openBecomes(int n) {
        return TestSupport::waitUntil([&] { return listener->openConnections() == n; }, 10s);
    }
};

const std::string kGet = "GET / HTTP/1.1\r\n\r\n";

}  // namespace

TEST_F(ListenerFixture, FullListenerReplacesTheLongestWaitingUnfinishedConnection) {
    options.maxConnections = 2;
    listen();
    Client first(port);
    first.send("GET / HTT");
    ASSERT_TRUE(openBecomes(1));
    Client second(port);
    ASSERT_TRUE(openBecomes(2));
    second.send("GET / HTTP/1.1\r\n");
    // Full: the newcomer takes the slot of the one that has waited longest, which gets nothing.
    Client third(port);
    bool closed = false;
    EXPECT_EQ(first.readAll(5s, &closed), "");
    EXPECT_TRUE(closed);
    third.send(kGet);
    EXPECT_EQ(statusLine(third.readAll(5s)), "HTTP/1.1 200 OK");
    // The younger waiting one kept its slot all along.
    second.send("\r\n");
    EXPECT_EQ(statusLine(second.readAll(5s)), "HTTP/1.1 200 OK");
}

TEST_F(ListenerFixture, AClientThatDoesNotReadItsAnswerLosesItsSlotAtTheDeadline) {
    options.maxConnections = 1;
    options.requestTimeout = 600ms;
    answer = std::string(16 << 20, 'x');  // far more than the socket buffers hold
    listen();
    Client reader(port, 4096);
    reader.send(kGet);
    ASSERT_TRUE(TestSupport::waitUntil([&] {  // answered, the rest waiting for the client to read
        pollfd p{reader.fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }));
    // Its request is complete, so no newcomer can replace it: they are turned away meanwhile.
    {
        Client newcomer(port);
        EXPECT_TRUE(newcomer.closedWithin(400ms));
    }
    // Past the deadline the slot is free again, and the unread answer is cut off.
    ASSERT_TRUE(openBecomes(0));
    bool closed = false;
    const std::string got = reader.readAll(10s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(got.size(), answer.size());
    answer = "pong";
    Client later(port);
    later.send(kGet);
    EXPECT_EQ(statusLine(later.readAll(5s)), "HTTP/1.1 200 OK");
}

TEST_F(ListenerFixture, RequestBoundIsExactHoweverTheBytesArrive) {
    listen();
    // Half head (a long header), half body, so that the declared length alone never tells.
    const auto post = [](std::size_t total) {
        const std::size_t body = total / 2;
        const std::string start = "POST / HTTP/1.1\r\nX-Pad: ";
        const std::string end = "\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
        return start + std::string(total - body - start.size() - end.size(), 'p') + end +
               std::string(body, 'b');
    };
    for (const std::size_t piece : {std::size_t(1) << 20, std::size_t(30000)}) {
        for (const std::size_t total :
             {std::size_t(65536), std::size_t(65537), std::size_t(131071)}) {
            const std::string bytes = post(total);
            Client c(port);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                c.send(bytes.substr(at, piece));
                std::this_thread::sleep_for(5ms);
            }
            const std::string got = c.readAll(5s);
            EXPECT_EQ(statusLine(got),
                      total == 65536 ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request")
                << total << " bytes in pieces of " << piece;
        }
    }
}

// While its answer is built, the handler can tell a client that reset its connection from one
// that only shut its sending side, which still gets its answer.
TEST_F(ListenerFixture, HandlerSeesAClientThatResetButNotOneThatHalfClosed) {
    for (const bool reset : {true, false}) {
        std::promise<void> started, released;
        std::promise<bool> sawGone;
        auto release = released.get_future().share();
        HttpListener server(options);
        ASSERT_FALSE(server
                         .listen(
                             port,
                             [&started, release, &sawGone](const Http::Request&,
                                                           const HttpListener::ClientGone& gone) {
                                 started.set_value();
                                 release.wait();
                                 // On loopback a reset or a FIN has arrived once the client's call returns; the
                                 // short retry only spares a loaded machine.
                                 bool seen = gone();
                                 for (int i = 0; i < 50 && !seen; ++i) {
                                     std::this_thread::sleep_for(10ms);
                                     seen = gone();
                                 }
                                 sawGone.set_value(seen);
                                 return Http::serialize({"200 OK", "text/plain", "late"});
                             },
                             [](HttpListener::State, QString) {})
                         .has_value());
        Client client(port);
        client.send(kGet);
        ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
        if (reset) {
            const linger hard{1, 0};
            ::setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(client.fd);
            client.fd = -1;
        } else {
            ::shutdown(client.fd, SHUT_WR);
        }
        released.set_value();
        EXPECT_EQ(sawGone.get_future().get(), reset) << (reset ? "reset" : "half-closed");
        if (!reset) {
            EXPECT_EQ(statusLine(client.readAll(5s)), "HTTP/1.1 200 OK");
        }
    }
}
