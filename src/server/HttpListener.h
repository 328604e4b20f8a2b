#pragma once
// The loopback TCP listener of the stats server: standalone Asio on a small pool of threads,
// each accepting on its own copy of the listening socket and serving the connections it took.
// Each connection delivers one request; the request handler builds the answer on that
// connection's thread, its bytes are written whole, the write side is shut, the peer is drained
// briefly and only then the socket closes, so a client never loses its answer to a reset.
#include "server/HttpMessage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class HttpListener {
public:
    struct Options {
        // A connection that has not delivered its request and taken its answer by then is closed.
        std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
        // Connections whose answer is not yet taken. When all are in use, a new connection
        // replaces the one that has waited longest without completing its request.
        int maxConnections = 64;
        // How long the peer is drained after the answer before the socket closes.
        std::chrono::milliseconds lingerTimeout{std::chrono::seconds(2)};
        // Threads serving connections; 0 picks two to four by the machine's cores.
        int threads = 0;
    };

    enum class State { ready, failed, cancelled };
    // Whether the client has gone (reset its connection), so that long work can stop.
    using ClientGone = std::function<bool()>;
    // Runs on one of the listener's threads and returns the answer's bytes; an empty answer
    // closes the connection without one.
    using RequestHandler = std::function<QByteArray(const Http::Request&, const ClientGone&)>;
    using StateHandler = std::function<void(State, QString error)>;

    HttpListener();
    explicit HttpListener(Options options);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds 127.0.0.1:port (address reuse, never port sharing) and starts accepting. Returns the
    // system's error text when the port cannot be bound; replaces any earlier acceptor. The
    // handlers run on the listener's threads; `onState` first hears `ready`.
    std::optional<QString> listen(std::uint16_t port, RequestHandler onRequest,
                                  StateHandler onState);
    // Closes the acceptor and frees the port before it returns; open connections finish.
    void close();

    // Connections whose answer has not been taken yet.
    int openConnections() const;

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};
