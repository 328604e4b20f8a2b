#include "server/HttpListener.h"

#include <asio.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <vector>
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
    // Shared with its connections, which may outlive it; no copy per connection.
    std::shared_ptr<const HttpListener::RequestHandler> onRequest;
    HttpListener::StateHandler onState;
    bool closed = false;
};

}  // namespace

struct HttpListener::Shared {
    using Clock = std::chrono::steady_clock;
    Options options;
    // Declared before the I/O context: connections that its destruction releases still count.
    std::atomic<int> open{0};       // connections whose request is not answered yet
    std::atomic<int> lingering{0};  // answered, waiting for the peer to close
    std::unordered_set<std::shared_ptr<Connection>> connections;  // listener thread only
    std::shared_ptr<Acceptor> current;                             // listener thread only
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // Every receive lands here and is copied out at once; only the listener's thread reads.
    std::unique_ptr<char[]> scratch{new char[kScratch]};
    // One timer sweeps the deadlines of all connections, instead of a timer per connection.
    asio::steady_timer sweep{io};
    bool sweeping = false;
    std::thread thread;

    static constexpr std::size_t kScratch = 65536;  // the most one receive takes

    void accept(const std::shared_ptr<Acceptor>& acceptor);
    void admit(tcp::socket socket, const std::shared_ptr<Acceptor>& acceptor);
    void scheduleSweep();
};

class HttpListener::Connection : public std::enable_shared_from_this<Connection> {
    static constexpr int kMaxLingering = 256;

public:
    Connection(Shared* shared, tcp::socket socket, std::shared_ptr<const RequestHandler> handler)
        : shared_(shared), socket_(std::move(socket)), handler_(std::move(handler)) {
        ++shared_->open;
    }
    ~Connection() { release(); }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void start() {
        asio::error_code ec;
        socket_.non_blocking(true, ec);
        if (ec) return close();
        deadline_ = Shared::Clock::now() + shared_->options.requestTimeout;
        readMore();
    }

    // Closes the connection once its request time or its lingering time is up.
    void expireBy(Shared::Clock::time_point now) {
        if ((state_ == State::reading || state_ == State::lingering) && deadline_ <= now) close();
    }

    // Listener thread: writes the whole answer once, then lingers and closes.
    void send(QByteArray bytes) {
        if (state_ != State::reading && state_ != State::waiting) return;
        state_ = State::sending;
        // Mostly the answer fits the socket's buffer at once and needs no completion. It is held
        // back (MSG_MORE) for the shutdown that follows, so that the FIN rides on its last
        // segment instead of costing the peer a segment of its own.
        asio::error_code ec;
        const std::size_t written = socket_.send(asio::buffer(bytes.constData(), std::size_t(bytes.size())),
                                                 tcp::socket::message_flags(MSG_MORE), ec);
        if (ec && ec != asio::error::would_block) return close();
        if (!ec && written == std::size_t(bytes.size())) return linger();
        auto data = std::make_shared<QByteArray>(std::move(bytes));
        const std::size_t done = ec ? 0 : written;
        asio::async_write(socket_, asio::buffer(data->constData() + done, std::size_t(data->size()) - done),
                          [self = shared_from_this(), data](const asio::error_code& e, std::size_t) {
                              if (e) return self->close();
                              self->linger();
                          });
    }

private:
    enum class State { reading, waiting, sending, lingering, closed };

    // Reads what is there, then waits until more can be read.
    void readMore() {
        for (;;) {
            if (state_ != State::reading) return;
            asio::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(shared_->scratch.get(), Shared::kScratch), ec);
            if (ec == asio::error::would_block) break;
            if (!received(ec, n)) return;
        }
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            if (self->state_ == State::closed) return;
            if (ec) return self->close();
            self->readMore();
        });
    }

    // Reads and drops whatever the peer still sends, until its end of stream. The bytes do not
    // matter, so the shared buffer serves every lingering connection at once; and a pending
    // receive costs no re-arming of the descriptor, as a readiness wait would.
    void drain() {
        socket_.async_read_some(asio::buffer(shared_->scratch.get(), Shared::kScratch),
                                [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                    if (self->state_ != State::lingering) return;
                                    if (ec) return self->close();
                                    self->drain();
                                });
    }

    // Whether to go on reading.
    bool received(const asio::error_code& ec, std::size_t n) {
        buffer_.append(shared_->scratch.get(), qsizetype(n));
        Http::ParseResult parsed = Http::parse(buffer_);
        using Outcome = Http::ParseResult::Outcome;
        if (parsed.outcome == Outcome::request) {
            state_ = State::waiting;
            buffer_ = QByteArray();
            (*handler_)(std::move(parsed.request), Reply(weak_from_this()));
            return false;
        }
        if (parsed.outcome == Outcome::rejected || parsed.outcome == Outcome::malformed ||
            buffer_.size() > Http::kRequestSizeBound) {
            send(Http::serialize({"400 Bad Request", "text/plain", {}}));
            return false;
        }
        if (ec) {  // end of stream or error before a complete request
            close();
            return false;
        }
        return true;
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
        deadline_ = Shared::Clock::now() + shared_->options.lingerTimeout;
        drain();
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
        socket_.close(ignored);
        shared_->connections.erase(shared_from_this());
    }

    Shared* shared_;
    tcp::socket socket_;
    std::shared_ptr<const RequestHandler> handler_;
    QByteArray buffer_;
    Shared::Clock::time_point deadline_{};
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
    // One wakeup takes every connection that is waiting, not one connection per wakeup.
    acceptor->socket.async_wait(tcp::acceptor::wait_read, [this, acceptor](const asio::error_code& waited) {
        if (acceptor->closed || waited == asio::error::operation_aborted) return;
        for (;;) {
            asio::error_code ec = waited;
            tcp::socket socket(io);
            if (!ec) acceptor->socket.accept(socket, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec == asio::error::connection_aborted) continue;  // that client is gone already
            if (ec) {
                // Out of descriptors or buffers: the listener itself is fine, try again shortly.
                if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                    ec == asio::error::no_memory) {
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
            admit(std::move(socket), acceptor);
        }
        accept(acceptor);
    });
}

void HttpListener::Shared::admit(tcp::socket socket, const std::shared_ptr<Acceptor>& acceptor) {
    if (open.load() >= options.maxConnections) {
        asio::error_code ignored;
        socket.close(ignored);
        return;
    }
    // No TCP_NODELAY: each answer is written in one piece and the FIN that follows pushes out
    // anything Nagle's rule would hold back.
    auto connection = std::make_shared<Connection>(this, std::move(socket), acceptor->onRequest);
    connections.insert(connection);
    connection->start();
    scheduleSweep();
}

void HttpListener::Shared::scheduleSweep() {
    if (sweeping || connections.empty()) return;
    sweeping = true;
    // A fraction of the shorter time, so that a deadline is kept to within an eighth of it.
    const auto shorter = std::min(options.requestTimeout, options.lingerTimeout);
    const auto tick = std::clamp<std::chrono::milliseconds>(shorter / 8, std::chrono::milliseconds(5),
                                                            std::chrono::milliseconds(250));
    sweep.expires_after(tick);
    sweep.async_wait([this](const asio::error_code& ec) {
        sweeping = false;
        if (ec) return;
        const auto now = Clock::now();
        // Closing takes a connection out of the set, so the set is copied first.
        std::vector<std::shared_ptr<Connection>> all(connections.begin(), connections.end());
        for (const auto& connection : all) connection->expireBy(now);
        scheduleSweep();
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
    acceptor->onRequest = std::make_shared<const RequestHandler>(std::move(onRequest));
    acceptor->onState = std::move(onState);
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->socket.open(endpoint.protocol(), ec);
    if (!ec) acceptor->socket.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->socket.bind(endpoint, ec);
    if (!ec) acceptor->socket.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) acceptor->socket.non_blocking(true, ec);  // accepts run until none is waiting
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
