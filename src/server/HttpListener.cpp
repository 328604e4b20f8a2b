#include "server/HttpListener.h"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <unordered_set>

using asio::ip::tcp;

namespace {

struct Acceptor {
    explicit Acceptor(asio::io_context& io) : socket(io), retry(io) {}
    tcp::acceptor socket;
    asio::steady_timer retry;
    HttpListener::RequestHandler onRequest;
    HttpListener::StateHandler onState;
    bool closed = false;
};

}  // namespace

struct HttpListener::Shared {
    Options options;
    // Declared before the I/O context: connections that its destruction releases still count.
    std::atomic<int> open{0};       // connections whose request is not answered yet
    std::atomic<int> lingering{0};  // answered, waiting for the peer to close
    std::unordered_set<std::shared_ptr<Connection>> connections;  // listener thread only
    std::shared_ptr<Acceptor> current;                             // listener thread only
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;

    void accept(const std::shared_ptr<Acceptor>& acceptor);
};

class HttpListener::Connection : public std::enable_shared_from_this<Connection> {
    static constexpr std::size_t kChunk = 65536;  // the most one receive takes
    static constexpr int kMaxLingering = 256;

public:
    Connection(Shared* shared, tcp::socket socket, RequestHandler handler)
        : shared_(shared), socket_(std::move(socket)), timer_(socket_.get_executor()),
          handler_(std::move(handler)) {
        ++shared_->open;
    }
    ~Connection() { release(); }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void start() {
        timer_.expires_after(shared_->options.requestTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec && self->state_ == State::reading) self->close();
        });
        readMore();
    }

    // Listener thread: writes the whole answer once, then lingers and closes.
    void send(QByteArray bytes) {
        if (state_ != State::reading && state_ != State::waiting) return;
        state_ = State::sending;
        timer_.cancel();
        auto data = std::make_shared<QByteArray>(std::move(bytes));
        asio::async_write(socket_, asio::buffer(data->constData(), std::size_t(data->size())),
                          [self = shared_from_this(), data](const asio::error_code& ec, std::size_t) {
                              if (ec) return self->close();
                              self->linger();
                          });
    }

private:
    enum class State { reading, waiting, sending, lingering, closed };

    void readMore() {
        socket_.async_read_some(asio::buffer(chunk_.get(), kChunk), [self = shared_from_this()](const asio::error_code& ec,
                                                                                    std::size_t n) {
            self->received(ec, n);
        });
    }

    void received(const asio::error_code& ec, std::size_t n) {
        if (state_ != State::reading) return;
        buffer_.append(chunk_.get(), qsizetype(n));
        Http::ParseResult parsed = Http::parse(buffer_);
        using Outcome = Http::ParseResult::Outcome;
        if (parsed.outcome == Outcome::request) {
            state_ = State::waiting;
            timer_.cancel();
            buffer_ = QByteArray();
            handler_(std::move(parsed.request), Reply(weak_from_this()));
            return;
        }
        if (parsed.outcome == Outcome::rejected || parsed.outcome == Outcome::malformed ||
            buffer_.size() > Http::kRequestSizeBound) {
            send(Http::serialize({"400 Bad Request", "text/plain", {}}));
            return;
        }
        if (ec) return close();  // end of stream or error before a complete request
        readMore();
    }

    void linger() {
        // An answered connection no longer counts against the open-connection limit; the
        // lingering ones have a bound of their own, past which they close at once.
        release();
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (shared_->lingering.load() >= kMaxLingering) return close();
        state_ = State::lingering;
        counted_ = Count::lingering;
        ++shared_->lingering;
        timer_.expires_after(shared_->options.lingerTimeout);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->close();
        });
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(chunk_.get(), kChunk), [self = shared_from_this()](const asio::error_code& ec,
                                                                                    std::size_t) {
            if (self->state_ != State::lingering) return;
            if (ec) return self->close();
            self->drain();
        });
    }

    // Takes the connection out of whichever count holds it.
    void release() {
        if (counted_ == Count::open) --shared_->open;
        if (counted_ == Count::lingering) --shared_->lingering;
        counted_ = Count::none;
    }

    void close() {
        if (state_ == State::closed) return;
        release();
        state_ = State::closed;
        asio::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
        shared_->connections.erase(shared_from_this());
    }

    Shared* shared_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    RequestHandler handler_;
    QByteArray buffer_;
    std::unique_ptr<char[]> chunk_{new char[kChunk]};  // not zero-filled: it is only ever written first
    State state_ = State::reading;
    enum class Count { open, lingering, none };
    Count counted_ = Count::open;
};

void HttpListener::Reply::send(const QByteArray& bytes) const {
    auto connection = connection_.lock();
    if (!connection) return;
    auto executor = connection->executor();
    asio::post(executor, [connection = std::move(connection), bytes]() { connection->send(bytes); });
}

void HttpListener::sendAll(std::vector<std::pair<Reply, QByteArray>> answers) {
    asio::post(shared_->io, [answers = std::move(answers)]() mutable {
        for (auto& [reply, bytes] : answers)
            if (auto connection = reply.connection_.lock()) connection->send(std::move(bytes));
    });
}

void HttpListener::Shared::accept(const std::shared_ptr<Acceptor>& acceptor) {
    acceptor->socket.async_accept([this, acceptor](const asio::error_code& ec, tcp::socket socket) {
        if (acceptor->closed) return;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors or buffers: the listener itself is fine, try again shortly.
            if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                ec == asio::error::no_memory || ec == asio::error::connection_aborted) {
                acceptor->retry.expires_after(std::chrono::milliseconds(50));
                acceptor->retry.async_wait([this, acceptor](const asio::error_code& e) {
                    if (!e && !acceptor->closed) accept(acceptor);
                });
                return;
            }
            acceptor->closed = true;
            asio::error_code ignored;
            acceptor->socket.close(ignored);
            acceptor->onState(State::failed, QString::fromStdString(ec.message()));
            return;
        }
        if (open.load() >= options.maxConnections) {
            asio::error_code ignored;
            socket.close(ignored);
        } else {
            asio::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto connection = std::make_shared<Connection>(this, std::move(socket), acceptor->onRequest);
            connections.insert(connection);
            connection->start();
        }
        accept(acceptor);
    });
}

HttpListener::HttpListener() : HttpListener(Options{}) {}

HttpListener::HttpListener(Options options) : shared_(std::make_unique<Shared>()) {
    shared_->options = options;
    shared_->thread = std::thread([shared = shared_.get()] {
        for (;;) {
            try {
                shared->io.run();
                return;
            } catch (...) {
                // A handler that throws must not take the listener thread down.
            }
        }
    });
}

HttpListener::~HttpListener() {
    shared_->io.stop();
    if (shared_->thread.joinable()) shared_->thread.join();
    shared_->current.reset();
    shared_->connections.clear();
}

std::optional<QString> HttpListener::listen(std::uint16_t port, RequestHandler onRequest, StateHandler onState) {
    close();
    auto acceptor = std::make_shared<Acceptor>(shared_->io);
    acceptor->onRequest = std::move(onRequest);
    acceptor->onState = std::move(onState);
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->socket.open(endpoint.protocol(), ec);
    if (!ec) acceptor->socket.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->socket.bind(endpoint, ec);
    if (!ec) acceptor->socket.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return QString::fromStdString(ec.message());
    Shared* shared = shared_.get();
    asio::post(shared->io, [shared, acceptor] {
        shared->current = acceptor;
        shared->accept(acceptor);
        acceptor->onState(State::ready, QString());
    });
    return std::nullopt;
}

void HttpListener::close() {
    std::promise<void> done;
    Shared* shared = shared_.get();
    asio::post(shared->io, [shared, &done] {
        if (auto acceptor = std::exchange(shared->current, nullptr)) {
            if (!acceptor->closed) {
                acceptor->closed = true;
                asio::error_code ignored;
                acceptor->retry.cancel();
                acceptor->socket.close(ignored);
                acceptor->onState(State::cancelled, QString());
            }
        }
        done.set_value();
    });
    done.get_future().wait();
}

int HttpListener::openConnections() const { return shared_->open.load(); }
