#include "server/HttpListener.h"

#include <asio.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

using asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
class Connection;

// One thread of the pool with its own I/O context: the connections it accepted live on it alone.
struct Worker {
    explicit Worker(HttpListener::Shared* owner) : shared(owner) {}
    HttpListener::Shared* shared;
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // Every receive lands here and is copied out at once; only this thread reads.
    std::unique_ptr<char[]> scratch{new char[kScratch]};
    // One timer sweeps the deadlines of all this thread's connections.
    asio::steady_timer sweep{io};
    bool sweeping = false;
    std::unordered_set<std::shared_ptr<Connection>> connections;
    std::thread thread;

    static constexpr std::size_t kScratch = 65536;  // the most one receive takes

    void scheduleSweep();
};

struct Group;

struct Acceptor {
    Acceptor(Worker* w, tcp::acceptor s, std::shared_ptr<Group> g)
        : worker(w), socket(std::move(s)), retry(w->io), group(std::move(g)) {}
    Worker* worker;
    tcp::acceptor socket;  // this worker's copy of the listening socket
    asio::steady_timer retry;
    // Held by its own pending operations only, so that it dies with its own I/O context.
    std::shared_ptr<Group> group;
};

// The acceptors of one listen(), one per worker.
struct Group {
    std::shared_ptr<const HttpListener::RequestHandler> onRequest;  // shared with the connections
    HttpListener::StateHandler onState;
    std::atomic<bool> closed{false};
    std::vector<std::weak_ptr<Acceptor>> acceptors;  // fixed before the first accept

    // Closes every acceptor on its own thread; `done` hears when all have closed.
    void closeAll(std::vector<std::future<void>>* done) {
        for (const auto& weak : acceptors) {
            auto acceptor = weak.lock();
            if (!acceptor) continue;
            auto promise = std::make_shared<std::promise<void>>();
            if (done) done->push_back(promise->get_future());
            asio::post(acceptor->worker->io, [acceptor, promise] {
                asio::error_code ignored;
                acceptor->retry.cancel();
                acceptor->socket.close(ignored);
                promise->set_value();
            });
        }
    }
    void fail(const QString& error) {
        if (closed.exchange(true)) return;
        onState(HttpListener::State::failed, error);
        closeAll(nullptr);
    }
};

}  // namespace

struct HttpListener::Shared {
    Options options;
    // Admission: the open connections, and among them those still delivering their request,
    // longest waiting first. Touched by every worker, so under the mutex.
    std::mutex mutex;
    std::list<std::shared_ptr<Connection>> unfinished;
    int open = 0;
    std::atomic<int> openCount{0};  // `open`, for readers outside the lock
    std::atomic<int> lingering{0};  // answered, waiting for the peer to close
    std::vector<std::unique_ptr<Worker>> workers;
    std::shared_ptr<Group> current;  // the caller's thread only (listen, close)

    void accept(const std::shared_ptr<Acceptor>& acceptor);
    void acceptWaiting(const std::shared_ptr<Acceptor>& acceptor, asio::error_code waited);
    void admit(Worker& worker, tcp::socket socket, const Group& group);
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
    static constexpr int kMaxLingering = 256;

public:
    Connection(Worker* worker, tcp::socket socket,
               std::shared_ptr<const HttpListener::RequestHandler> handler)
        : worker_(worker), socket_(std::move(socket)), handler_(std::move(handler)) {}

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void start() {
        asio::error_code ec;
        socket_.non_blocking(true, ec);
        if (ec) return close();
        deadline_ = Clock::now() + worker_->shared->options.requestTimeout;
        readMore();
    }

    // Closes the connection once its time for the request and answer, or for lingering, is up.
    void expireBy(Clock::time_point now) {
        if (state_ != State::closed && deadline_ <= now) close();
    }

    void close() {
        if (state_ == State::closed) return;
        leaveBooks(true);
        state_ = State::closed;
        asio::error_code ignored;
        socket_.close(ignored);
        worker_->connections.erase(shared_from_this());
    }

    // Admission books, under the shared mutex.
    std::list<std::shared_ptr<Connection>>::iterator slot;
    bool unfinished = false;  // in the list of connections still delivering their request
    bool counted = false;     // among the open connections

private:
    enum class State { reading, sending, lingering, closed };

    // Reads what is there, then waits until more can be read.
    void readMore() {
        for (;;) {
            if (state_ != State::reading) return;
            asio::error_code ec;
            const std::size_t n =
                socket_.read_some(asio::buffer(worker_->scratch.get(), Worker::kScratch), ec);
            if (ec == asio::error::would_block) break;
            if (!received(ec, n)) return;
        }
        socket_.async_wait(tcp::socket::wait_read,
                           [self = shared_from_this()](const asio::error_code& ec) {
                               if (self->state_ == State::closed) return;
                               if (ec) return self->close();
                               self->readMore();
                           });
    }

    // Whether to go on reading.
    bool received(const asio::error_code& ec, std::size_t n) {
        using Outcome = Http::ParseResult::Outcome;
        const Outcome outcome = reader_.feed(worker_->scratch.get(), qsizetype(n));
        if (outcome == Outcome::request) {
            answer(reader_.takeRequest());
            return false;
        }
        if (outcome == Outcome::rejected || outcome == Outcome::malformed) {
            if (!leaveUnfinished())
                close();
            else
                send(Http::serialize({"400 Bad Request", "text/plain", {}}));
            return false;
        }
        if (ec) {  // end of stream or error before a complete request
            close();
            return false;
        }
        return true;
    }

    void answer(const Http::Request& request) {
        // A connection replaced meanwhile gets no answer.
        if (!leaveUnfinished()) return close();
        const int fd = socket_.native_handle();
        // A reset shows as an error or hang-up; a client that only shut its sending side waits.
        const HttpListener::ClientGone gone = [fd] {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
        };
        QByteArray bytes;
        try {
            if (!gone()) bytes = (*handler_)(request, gone);
        } catch (...) {
            bytes.clear();  // a handler that throws costs this connection, not the thread
        }
        if (bytes.isEmpty() || state_ == State::closed) return close();
        send(std::move(bytes));
    }

    // Writes the whole answer once, then lingers and closes.
    void send(QByteArray bytes) {
        state_ = State::sending;
        // Mostly the answer fits the socket's buffer at once and needs no completion. It is held
        // back (MSG_MORE) for the shutdown that follows, so that the FIN rides on its last
        // segment instead of costing the peer a segment of its own.
        asio::error_code ec;
        const std::size_t written =
            socket_.send(asio::buffer(bytes.constData(), std::size_t(bytes.size())),
                         tcp::socket::message_flags(MSG_MORE), ec);
        if (ec && ec != asio::error::would_block) return close();
        if (!ec && written == std::size_t(bytes.size())) return linger();
        // The rest waits for the client to read, within the connection's deadline.
        auto data = std::make_shared<QByteArray>(std::move(bytes));
        const std::size_t done = ec ? 0 : written;
        asio::async_write(
            socket_, asio::buffer(data->constData() + done, std::size_t(data->size()) - done),
            [self = shared_from_this(), data](const asio::error_code& e, std::size_t) {
                if (self->state_ != State::sending) return;
                if (e) return self->close();
                self->linger();
            });
    }

    // Reads and drops whatever the peer still sends, until its end of stream. The bytes do not
    // matter, so the shared buffer serves every lingering connection at once; and a pending
    // receive costs no re-arming of the descriptor, as a readiness wait would.
    void drain() {
        socket_.async_read_some(
            asio::buffer(worker_->scratch.get(), Worker::kScratch),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                if (self->state_ != State::lingering) return;
                if (ec) return self->close();
                self->drain();
            });
    }

    void linger() {
        // An answered connection no longer counts against the open-connection limit; the
        // lingering ones have a bound of their own, past which they close at once.
        leaveBooks(false);
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        auto& lingering = worker_->shared->lingering;
        if (lingering.load() >= kMaxLingering) return close();
        state_ = State::lingering;
        lingers_ = true;
        ++lingering;
        deadline_ = Clock::now() + worker_->shared->options.lingerTimeout;
        drain();
    }

    // Takes the connection out of the unfinished list; false when it was replaced.
    bool leaveUnfinished() {
        HttpListener::Shared& shared = *worker_->shared;
        const std::lock_guard lock(shared.mutex);
        if (!unfinished) return false;
        shared.unfinished.erase(slot);
        unfinished = false;
        return true;
    }

    // Takes the connection out of the open count, and out of the list too when `all`.
    void leaveBooks(bool all) {
        HttpListener::Shared& shared = *worker_->shared;
        if (all && lingers_) {
            --shared.lingering;
            lingers_ = false;
        }
        const std::lock_guard lock(shared.mutex);
        if (all && unfinished) {
            unfinished = false;
            shared.unfinished.erase(slot);  // drops the list's reference, not the last one
        }
        if (counted) {
            counted = false;
            shared.openCount = --shared.open;
        }
    }

    Worker* worker_;
    tcp::socket socket_;
    std::shared_ptr<const HttpListener::RequestHandler> handler_;
    Http::RequestReader reader_;
    Clock::time_point deadline_{};
    State state_ = State::reading;
    bool lingers_ = false;
};

void Worker::scheduleSweep() {
    if (sweeping || connections.empty()) return;
    sweeping = true;
    // A fraction of the shorter time, so that a deadline is kept to within an eighth of it.
    const auto& options = shared->options;
    const auto shorter = std::min(options.requestTimeout, options.lingerTimeout);
    const auto tick = std::clamp<std::chrono::milliseconds>(
        shorter / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(250));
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

}  // namespace

void HttpListener::Shared::accept(const std::shared_ptr<Acceptor>& acceptor) {
    acceptor->socket.async_wait(
        tcp::acceptor::wait_read, [this, acceptor](const asio::error_code& waited) {
            if (acceptor->group->closed || waited == asio::error::operation_aborted) return;
            acceptWaiting(acceptor, waited);
        });
}

void HttpListener::Shared::acceptWaiting(const std::shared_ptr<Acceptor>& acceptor,
                                         asio::error_code waited) {
    // One wakeup takes the connections that are waiting, not one connection per wakeup; but a
    // flood of them does not keep this thread from its other connections.
    static constexpr int kAcceptsPerTurn = 64;
    Group& group = *acceptor->group;
    if (group.closed) return;
    Worker& worker = *acceptor->worker;
    for (int accepted = 0;; ++accepted) {
        if (accepted == kAcceptsPerTurn) {
            asio::post(worker.io, [this, acceptor] { acceptWaiting(acceptor, {}); });
            return;
        }
        asio::error_code ec = waited;
        tcp::socket socket(worker.io);
        if (!ec) acceptor->socket.accept(socket, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec == asio::error::connection_aborted) continue;  // that client is gone already
        if (ec) {
            // Out of descriptors or buffers: the listener itself is fine, try again shortly.
            if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                ec == asio::error::no_memory) {
                acceptor->retry.expires_after(std::chrono::milliseconds(50));
                acceptor->retry.async_wait([this, acceptor](const asio::error_code& e) {
                    if (!e && !acceptor->group->closed) accept(acceptor);
                });
                return;
            }
            group.fail(QString::fromStdString(ec.message()));
            return;
        }
        admit(worker, std::move(socket), group);
    }
    accept(acceptor);
}

void HttpListener::Shared::admit(Worker& worker, tcp::socket socket, const Group& group) {
    // No TCP_NODELAY: each answer is written in one piece and the FIN that follows pushes out
    // anything Nagle's rule would hold back.
    auto connection = std::make_shared<Connection>(&worker, std::move(socket), group.onRequest);
    std::shared_ptr<Connection> replaced;
    {
        const std::lock_guard lock(mutex);
        if (open >= options.maxConnections) {
            // Full: the connection that has waited longest without completing its request
            // makes room; when every open one has completed, the newcomer is turned away.
            if (unfinished.empty()) return;  // closes the newcomer's socket
            replaced = std::move(unfinished.front());
            unfinished.pop_front();
            replaced->unfinished = false;
            replaced->counted = false;
            --open;
        }
        openCount = ++open;
        connection->counted = true;
        connection->unfinished = true;
        connection->slot = unfinished.insert(unfinished.end(), connection);
    }
    if (replaced) asio::post(replaced->executor(), [replaced] { replaced->close(); });
    worker.connections.insert(connection);
    connection->start();
    worker.scheduleSweep();
}

HttpListener::HttpListener() : HttpListener(Options{}) {}

HttpListener::HttpListener(Options options) : shared_(std::make_unique<Shared>()) {
    shared_->options = options;
    const int threads = options.threads > 0
                            ? options.threads
                            : std::clamp(int(std::thread::hardware_concurrency() / 4), 2, 4);
    for (int i = 0; i < threads; ++i)
        shared_->workers.push_back(std::make_unique<Worker>(shared_.get()));
    for (auto& worker : shared_->workers) {
        worker->thread = std::thread([w = worker.get()] {
            for (;;) {
                try {
                    w->io.run();
                    return;
                } catch (...) {
                    // A handler that throws must not take the listener thread down.
                }
            }
        });
    }
}

HttpListener::~HttpListener() {
    for (auto& worker : shared_->workers) worker->io.stop();
    for (auto& worker : shared_->workers)
        if (worker->thread.joinable()) worker->thread.join();
    shared_->current.reset();
    {
        const std::lock_guard lock(shared_->mutex);
        for (auto& c : shared_->unfinished) c->unfinished = false;
        shared_->unfinished.clear();
    }
    for (auto& worker : shared_->workers) worker->connections.clear();
    shared_->workers.clear();
}

std::optional<QString> HttpListener::listen(std::uint16_t port, RequestHandler onRequest,
                                            StateHandler onState) {
    close();
    auto group = std::make_shared<Group>();
    group->onRequest = std::make_shared<const RequestHandler>(std::move(onRequest));
    group->onState = std::move(onState);
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    tcp::acceptor first(shared_->workers.front()->io);
    first.open(endpoint.protocol(), ec);
    if (!ec) first.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) first.bind(endpoint, ec);
    if (!ec) first.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) first.non_blocking(true, ec);  // accepts run until none is waiting
    if (ec) return QString::fromStdString(ec.message());
    // Every worker accepts on its own descriptor of the one listening socket, so accepting and
    // closing spread over the pool.
    std::vector<std::shared_ptr<Acceptor>> acceptors;
    acceptors.push_back(
        std::make_shared<Acceptor>(shared_->workers.front().get(), std::move(first), group));
    for (std::size_t i = 1; i < shared_->workers.size(); ++i) {
        Worker* worker = shared_->workers[i].get();
        const int copy = ::dup(acceptors.front()->socket.native_handle());
        if (copy < 0) break;  // fewer acceptors, same service
        tcp::acceptor other(worker->io);
        other.assign(endpoint.protocol(), copy, ec);
        if (!ec) other.non_blocking(true, ec);
        if (ec) {
            if (!other.is_open()) ::close(copy);
            break;
        }
        acceptors.push_back(std::make_shared<Acceptor>(worker, std::move(other), group));
    }
    for (const auto& acceptor : acceptors) group->acceptors.push_back(acceptor);
    Shared* shared = shared_.get();
    for (const auto& acceptor : acceptors)
        asio::post(acceptor->worker->io, [shared, acceptor] { shared->accept(acceptor); });
    asio::post(shared->workers.front()->io, [group] {
        if (!group->closed) group->onState(State::ready, QString());
    });
    shared_->current = group;
    return std::nullopt;
}

void HttpListener::close() {
    auto group = std::exchange(shared_->current, nullptr);
    if (!group) return;
    const bool wasOpen = !group->closed.exchange(true);
    std::vector<std::future<void>> done;
    group->closeAll(&done);
    for (auto& f : done) f.wait();
    if (wasOpen) group->onState(State::cancelled, QString());
}

int HttpListener::openConnections() const { return shared_->openCount.load(); }
