#pragma once
// The loopback TCP listener of the stats server: standalone Asio on one background thread.
// Each connection delivers one request, which is handed to the request handler (on the
// listener's thread); the answer is sent back through the Reply, from any thread. A reply's
// bytes are written whole, the write side is shut, the peer is drained briefly and only then
// the socket closes, so a client never loses its answer to a reset.
#include "server/HttpMessage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class HttpListener {
public:
    struct Options {
        // A connection that has not delivered a complete request by then is closed.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
        // Connections beyond this many are closed as soon as they are accepted.
        int maxConnections = 64;
        // How long the peer is drained after the answer before the socket closes.
        std::chrono::milliseconds lingerTimeout{std::chrono::seconds(2)};
    };

    class Connection;
    // Sends the one answer of one connection; safe to call from any thread, at most once matters.
    class Reply {
    public:
        Reply() = default;
        explicit Reply(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
        void send(const QByteArray& bytes) const;

    private:
        friend class HttpListener;
        std::weak_ptr<Connection> connection_;
    };

    enum class State { ready, failed, cancelled };
    using RequestHandler = std::function<void(Http::Request, Reply)>;
    using StateHandler = std::function<void(State, QString error)>;

    HttpListener();
    explicit HttpListener(Options options);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds 127.0.0.1:port (address reuse, never port sharing) and starts accepting. Returns the
    // system's error text when the port cannot be bound; replaces any earlier acceptor. The
    // handlers run on the listener's thread; `onState` first hears `ready`.
    std::optional<QString> listen(std::uint16_t port, RequestHandler onRequest, StateHandler onState);
    // Closes the acceptor and frees the port before it returns; open connections finish.
    void close();

    // Sends many answers with one hop to the listener's thread; safe to call from any thread.
    void sendAll(std::vector<std::pair<Reply, QByteArray>> answers);

    int openConnections() const;

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};
