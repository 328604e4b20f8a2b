/*
 * Answers local HTTP and JSON-RPC requests with the machine's current figures. Monitor signals
 * lead to a rebuilt snapshot, which is swapped in under a mutex; listener threads pick up that
 * pointer, add a battery reading and the time, and encode the result. The request side lives in a
 * shared core that the request closure keeps alive, so it never touches the QObject. Starting
 * publishes figures before it listens, and the listener's state reports return through the event
 * loop tagged with a generation, so that those from an earlier run are dropped.
 */
#include "server/StatsServer.h"

#include "core/Logging.h"

#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "platform/HardwareSource.h"
#include "platform/PowerSources.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <functional>
#include <mutex>
#include <vector>

using nlohmann::json;

namespace {

// Sent by `initialize` when the client names no version as a string; a version it does name is
// echoed back instead.
const char* const kDefaultProtocolVersion = "2025-06-18";

Http::Response plain(const char* status, QByteArray body = {}) {
    return {status, "text/plain", std::move(body)};
}

// dump() throws when a string in the value is not valid UTF-8. Catching it here keeps the
// exception from leaving the request handler; the body is then an empty object.
QByteArray compact(const json& value) {
    try {
        return QByteArray::fromStdString(value.dump());
    } catch (const json::exception&) {
        return "{}";
    }
}

// Each inner pair starts with a string, which makes nlohmann read the outer braces as an object
// and not as an array. The caller's id is copied back unchanged so the client can match the reply.
json success(const json& id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// "localhost", 127.0.0.0/8 or [::1], with an optional port; nothing else.
bool isLoopbackAuthority(const QString& authority) {
    QString host = authority, port;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0) return false;
        port = host.mid(close + 1);
        // For "[::1]:80" the bracket closes at index 4, so the host is the 3 characters from index
        // 1 and the port is ":80".
        host = host.mid(1, close - 1);
        if (host != QLatin1String("::1")) return false;
    } else {
        // An IPv6 address without brackets does not pass: "::1" splits at its last colon into ":"
        // and ":1", and ":" is not four dotted parts.
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            port = host.mid(colon);
            host = host.left(colon);
        }
        // Names are never resolved. Apart from "localhost" only four numeric parts are accepted,
        // so "127.0.0.1.example.com", with six parts, is refused although it begins like a
        // loopback address.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            const QStringList parts = host.split(QLatin1Char('.'));
            if (parts.size() != 4) return false;
            for (qsizetype i = 0; i < 4; ++i) {
                bool ok = false;
                const int n = parts[i].toInt(&ok);
                // toInt() also takes a leading sign or blank, hence the test that the first
                // character is a digit. The emptiness test has to come before front(), which needs
                // at least one character.
                if (!ok || parts[i].isEmpty() || parts[i].size() > 3 || n < 0 || n > 255 ||
                    !parts[i].front().isDigit())
                    return false;
                if (i == 0 && n != 127) return false;
            }
        }
    }
    if (port.isEmpty()) return true;
    // At least one digit must follow the colon. Only the form is checked; the number is not
    // compared with the port being served.
    if (port.size() < 2 || port[0] != QLatin1Char(':')) return false;
    for (qsizetype i = 1; i < port.size(); ++i)
        if (port[i] < QLatin1Char('0') || port[i] > QLatin1Char('9')) return false;
    return true;
}

}  // namespace

// What the listener's threads need to answer: the published figures, the battery source and
// the encoded text kept while its figures hold. Everything here is safe from any thread.
struct StatsServer::Core {
    // Not owned. Listener threads read through it while they answer, so it must outlive them; it
    // is set once, before any listener exists.
    const PowerSources* power = nullptr;  // absent: this machine's

    // Guards the pointer, not the figures: a published snapshot is const and is replaced, never
    // edited, so readers need the lock only while they copy the pointer.
    mutable std::mutex publishedMutex;
    std::shared_ptr<const StatsSnapshot> published;

    // The figures change a few times a second while requests can come thousands of times.
    mutable std::mutex textMutex;
    // `encodedText` is the encoding of exactly this snapshot. The two change together under
    // `textMutex`.
    mutable std::optional<StatsSnapshot> encodedSnapshot;
    mutable QByteArray encodedText;
    mutable qint64 timestampSecond = -1;
    mutable QString timestampText;

    // The returned pointer keeps its snapshot alive even if a newer one is published meanwhile. It
    // is null until the first publish.
    std::shared_ptr<const StatsSnapshot> figures() const {
        const std::lock_guard lock(publishedMutex);
        return published;
    }
    BatteryInfo battery() const { return power ? BatteryInfo::readFrom(*power) : BatteryInfo{}; }
    QString timestampNow() const;
    QByteArray snapshotText(const StatsSnapshot& snapshot) const;
    // One reading of the moment off the main thread: the newest copy, a fresh battery reading.
    StatsSnapshot take() const {
        // The published snapshot is shared and const, so battery and time go into a private copy.
        // With nothing published yet, a default snapshot stands in. The battery is read with
        // neither mutex held, so a slow reading does not hold up other threads.
        const auto copy = figures();
        StatsSnapshot snapshot = copy ? *copy : StatsSnapshot{};
        snapshot.battery = StatsSnapshot::Battery::from(battery());
        snapshot.timestamp = timestampNow();
        return snapshot;
    }

    // A response with an empty status means "send nothing". `gone` may be null when no connection
    // is behind the request.
    Http::Response answer(const Http::Request& request, const HttpListener::ClientGone* gone) const;
    Http::Response route(const Http::Request& request, Moment& moment) const;
    Http::Response handleMCP(const QByteArray& body, Moment& moment) const;
    std::optional<json> handleRPC(const json& request, Moment& moment) const;
    // `params` is null when the request had none or they were not an object.
    json callTool(const json& id, const json* params, Moment& moment) const;
};

// The readings one request is answered from, taken when first needed, so that every tool call
// of a batch answers from the same moment; and whether its client is still there.
class StatsServer::Moment {
public:
    // `gone` is borrowed and must outlive this object; null stands for a caller that cannot
    // disappear.
    explicit Moment(std::function<StatsSnapshot()> take,
                    const HttpListener::ClientGone* gone = nullptr)
        : take_(std::move(take)), gone_(gone) {}
    // Requests that need no figures, such as a ping or a 404, never trigger a battery reading. The
    // reference stays valid as long as this object. There is no lock, because one request is
    // answered on one thread.
    const StatsSnapshot& snapshot() {
        if (!snapshot_) snapshot_ = take_();
        return *snapshot_;
    }
    bool clientGone() const { return gone_ && (*gone_)(); }

private:
    std::function<StatsSnapshot()> take_;
    const HttpListener::ClientGone* gone_;
    std::optional<StatsSnapshot> snapshot_;
};

StatsServer::StatsServer(std::uint16_t port, QObject* parent)
    : StatsServer(port, Dependencies{}, parent) {}

StatsServer::StatsServer(std::uint16_t port, Dependencies dependencies, QObject* parent)
    : QObject(parent), port_(port), dependencies_(dependencies), core_(std::make_shared<Core>()) {
    core_->power = dependencies_.power;
    // A zero-interval single shot fires once control is back in the event loop, so several monitor
    // signals arriving together cause one publish instead of one each.
    publishSoon_.setSingleShot(true);
    publishSoon_.setInterval(0);
    connect(&publishSoon_, &QTimer::timeout, this, &StatsServer::publish);
}

StatsServer::~StatsServer() {
    listener_.reset();  // its threads are done before anything they read goes
}

CPUMonitoringService* StatsServer::cpu() const { return cpu_; }
MemoryMonitoringService* StatsServer::memory() const { return memory_; }
DiskMonitoringService* StatsServer::disk() const { return disk_; }
NetworkMonitoringService* StatsServer::network() const { return network_; }

void StatsServer::setCpu(CPUMonitoringService* s) {
    cpu_ = s;
    watchMonitors();
}
void StatsServer::setMemory(MemoryMonitoringService* s) {
    memory_ = s;
    watchMonitors();
}
void StatsServer::setDisk(DiskMonitoringService* s) {
    disk_ = s;
    watchMonitors();
}
void StatsServer::setNetwork(NetworkMonitoringService* s) {
    network_ = s;
    watchMonitors();
}

void StatsServer::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    Q_EMIT isRunningChanged(running);
}

// Repeating the same error neither logs nor signals again. Clearing it signals but logs nothing.
void StatsServer::setLastError(const std::optional<QString>& error) {
    if (lastError_ == error) return;
    lastError_ = error;
    if (error) qCWarning(lcServer).noquote() << "Local server on port" << port_ << "-" << *error;
    Q_EMIT lastErrorChanged();
}

// All connections are dropped and rebuilt whenever a service is set. Without the disconnect, a
// service that stayed in place would be connected once more on each call.
void StatsServer::watchMonitors() {
    for (const auto& c : watching_) disconnect(c);
    watching_.clear();
    // Signals are ignored while nothing is listening, since start() publishes for itself. A timer
    // already pending is left alone, as starting it again would push the publish back.
    const auto soon = [this] {
        if (hasListener_ && !publishSoon_.isActive()) publishSoon_.start();
    };
    // A destroyed service sends no further figures, so its destruction has to trigger the publish
    // that takes its last values out of the snapshot.
    const auto gone = [&](QObject* service) {
        if (service) watching_.push_back(connect(service, &QObject::destroyed, this, soon));
    };
    if (cpu_) watching_.push_back(connect(cpu_->monitor(), &CPUMonitor::loadChanged, this, soon));
    if (memory_)
        watching_.push_back(
            connect(memory_->monitor(), &MemoryMonitor::statisticsChanged, this, soon));
    if (disk_)
        watching_.push_back(connect(disk_->monitor(), &DiskMonitor::figuresChanged, this, soon));
    if (network_)
        watching_.push_back(
            connect(network_->monitor(), &NetworkMonitor::throughputChanged, this, soon));
    gone(cpu_);
    gone(memory_);
    gone(disk_);
    gone(network_);
    // Makes a newly set or cleared service show up without waiting for the next monitor signal.
    soon();
}

void StatsServer::publish() {
    // start() fills `cachedSystem_` before its own call, so this holds back only publishes from
    // before the first start.
    if (!cachedSystem_) return;
    auto figures = std::make_shared<StatsSnapshot>();
    fillMonitorSections(*figures);
    figures->system = StatsSnapshot::System::from(*cachedSystem_);
    // The new snapshot is built before the lock is taken, so request threads wait only for the
    // comparison and the pointer swap. Battery and time are left unset here; take() adds them for
    // each request.
    const std::lock_guard lock(core_->publishedMutex);
    if (core_->published && core_->published->encodesLike(*figures)) return;
    core_->published = std::move(figures);
}

// A ready-made description wins over an injected hardware source, and the default SystemInfo is
// used only when neither was supplied.
SystemInfo StatsServer::describeSystem() const {
    if (dependencies_.system) return *dependencies_.system;
    return dependencies_.hardware ? SystemInfo::gatherFrom(*dependencies_.hardware) : SystemInfo{};
}

void StatsServer::start() {
    if (hasListener_) return;
    // Gathered on the first start and kept, so later restarts do not query the hardware again.
    if (!cachedSystem_) cachedSystem_ = describeSystem();
    if (port_ == 0) {
        // Port 0 would bind a port of the system's choosing, which no client could know.
        setLastError(QStringLiteral("Invalid port %1").arg(port_));
        return;
    }
    if (!listener_) listener_ = std::make_unique<HttpListener>(dependencies_.listener);
    publish();  // before the first request can arrive

    // Raised before listen(), because the state callback captures it and may be called from
    // another thread at once.
    const std::uint64_t generation = ++generation_;
    const QPointer<StatsServer> guard(this);
    // Captures the core and not `this`, since it runs on listener threads. An empty status becomes
    // empty bytes, which the listener takes as "close without an answer".
    auto onRequest = [core = core_](const Http::Request& request,
                                    const HttpListener::ClientGone& gone) {
        const Http::Response response = core->answer(request, &gone);
        return response.status.isEmpty() ? QByteArray() : Http::serialize(response);
    };
    // May be called on a listener thread, so the report is posted to the application's thread and
    // the guard is tested only there. A report that arrives after the server is destroyed does
    // nothing.
    auto onState = [guard, generation](HttpListener::State state, QString error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, state, error = std::move(error)] {
                if (guard) guard->handleListenerState(generation, state, error);
            },
            Qt::QueuedConnection);
    };
    // On failure `hasListener_` stays false, so start() can simply be called again. On success the
    // server does not count as running yet; that waits for the queued `ready`.
    if (const auto failure = listener_->listen(port_, std::move(onRequest), std::move(onState))) {
        setLastError(*failure);
        return;
    }
    hasListener_ = true;
}

// The running flag is cleared here directly, because raising the generation also discards the
// listener's own `cancelled` report. `lastError_` is left as it was.
void StatsServer::stop() {
    if (hasListener_ && listener_) listener_->close();
    hasListener_ = false;
    ++generation_;  // whatever the closed listener still reports is stale
    setRunning(false);
}

void StatsServer::handleListenerState(std::uint64_t generation, HttpListener::State state,
                                      const QString& error) {
    // If one start took generation 5, stop() moves to 6 and the next start to 7; a late report
    // tagged 5 then cannot alter the state of the new run.
    if (generation != generation_) return;
    switch (state) {
        case HttpListener::State::ready:
            setRunning(true);
            setLastError(std::nullopt);
            break;
        case HttpListener::State::failed:
            // stop() does not clear the error, so this text stays readable until a later `ready`
            // removes it.
            setLastError(error);
            stop();
            break;
        case HttpListener::State::cancelled:
            setRunning(false);
            break;
    }
}

bool StatsServer::isAllowedOrigin(const QString& origin) {
    static const QLatin1String scheme("http://");
    if (!origin.startsWith(scheme, Qt::CaseInsensitive)) return false;
    return isLoopbackAuthority(origin.mid(scheme.size()));
}

bool StatsServer::isAllowedHost(const QString& host) { return isLoopbackAuthority(host); }

Http::Response StatsServer::answer(const Http::Request& request) const {
    return core_->answer(request, nullptr);
}

// Bypasses the core's own reading and answers from the given figures. Capturing the reference is
// fine because the Moment ends with this call.
Http::Response StatsServer::answer(const Http::Request& request,
                                   const StatsSnapshot& snapshot) const {
    Moment moment([&snapshot] { return snapshot; });
    return core_->route(request, moment);
}

Http::Response StatsServer::Core::answer(const Http::Request& request,
                                         const HttpListener::ClientGone* gone) const {
    Moment moment([this] { return take(); }, gone);
    return route(request, moment);
}

Http::Response StatsServer::Core::route(const Http::Request& request, Moment& moment) const {
    if (moment.clientGone()) return {};
    // A web page in a browser can reach the loopback too: it is known by its Origin, and a
    // rebinding attack by its Host.
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    const auto host = request.headers.constFind(QStringLiteral("host"));
    // A missing header passes, since clients other than browsers usually send no Origin. When both
    // headers are present, both must name the loopback.
    if ((origin != request.headers.cend() && !isAllowedOrigin(*origin)) ||
        (host != request.headers.cend() && !isAllowedHost(*host)))
        return plain("403 Forbidden");

    const QString& method = request.method;
    const QString& path = request.path;
    // "/mcp" is a prefix, so "/mcp/" and "/mcp?session=1" reach the endpoint too. Whatever
    // follows it ("/mcp/../stats" included) only ever reaches the JSON-RPC handler, which reads
    // the body alone; the snapshot paths are matched whole, query string and all.
    const bool mcp = path.startsWith(QLatin1String("/mcp"));
    if (method == QLatin1String("GET") &&
        (path == QLatin1String("/stats") || path == QLatin1String("/")))
        return {"200 OK", "application/json", snapshotText(moment.snapshot())};
    if (method == QLatin1String("POST") && mcp) return handleMCP(request.body, moment);
    // No event stream is offered for GET to open, and no session is kept that DELETE would have to
    // end, so DELETE just succeeds.
    if (method == QLatin1String("GET") && mcp) return plain("405 Method Not Allowed");
    if (method == QLatin1String("DELETE") && mcp) return plain("200 OK");
    // Other methods on known paths end here too, as does "/stats?x=1", because the snapshot paths
    // must match whole.
    return plain("404 Not Found", "Not Found");
}

Http::Response StatsServer::Core::handleMCP(const QByteArray& body, Moment& moment) const {
    // With exceptions turned off, unreadable JSON gives a discarded value. It is neither object
    // nor array, so it falls through to the 400 below.
    const json parsed = json::parse(body.cbegin(), body.cend(), nullptr, false);
    if (parsed.is_object()) {
        const auto response = handleRPC(parsed, moment);
        if (!response) return plain("202 Accepted");
        return {"200 OK", "application/json", compact(*response)};
    }
    if (!parsed.is_array()) return plain("400 Bad Request");
    // The whole batch is checked before any element is handled, so a bad element late in the array
    // does not waste the work on those before it.
    for (const auto& element : parsed)
        if (!element.is_object()) return plain("400 Bad Request");
    json responses = json::array();
    // Counts elements from 1: a batch of 100 asks about its client at 32, 64 and 96, and one
    // shorter than 32 never asks.
    std::size_t done = 0;
    for (const auto& element : parsed) {
        // A long batch stops as soon as its client has gone.
        if (++done % 32 == 0 && moment.clientGone()) return {};
        if (auto response = handleRPC(element, moment)) responses.push_back(std::move(*response));
    }
    // Reached by an empty array and by a batch made up of notifications. A batch with even one
    // reply is answered as an array.
    if (responses.empty()) return plain("202 Accepted");
    return {"200 OK", "application/json", compact(responses)};
}

// An empty result means there is nothing to send: handleMCP() turns it into a 202, or leaves it
// out of a batch's array.
std::optional<json> StatsServer::Core::handleRPC(const json& request, Moment& moment) const {
    const auto method = request.find("method");
    if (method == request.end() || !method->is_string()) return std::nullopt;
    const auto id = request.find("id");
    if (id == request.end()) return std::nullopt;  // a notification is never answered
    // An id is a string, a number or null. Any other is refused before it is copied into an
    // answer: copying and writing a value recurse once per level of its nesting, and a client
    // could nest one as deep as the request bound allows.
    if (!id->is_string() && !id->is_number() && !id->is_null())
        return rpcError(nullptr, -32600, "Invalid Request");
    // Params of another type, such as an array, count as absent. The pointer refers into `request`
    // and is valid only as long as that is.
    const auto paramsIt = request.find("params");
    const json* params = paramsIt != request.end() && paramsIt->is_object() ? &*paramsIt : nullptr;
    // get_ref() avoids a copy but throws on a type mismatch, so it relies on the string check
    // above.
    const std::string& name = method->get_ref<const std::string&>();

    if (name == "initialize") {
        std::string version = kDefaultProtocolVersion;
        if (params) {
            const auto v = params->find("protocolVersion");
            if (v != params->end() && v->is_string()) version = v->get<std::string>();
        }
        return success(*id, {{"protocolVersion", version},
                             {"capabilities", {{"tools", {{"listChanged", false}}}}},
                             {"serverInfo", {{"name", "system-stats"}, {"version", "1.0.0"}}}});
    }
    if (name == "ping") return success(*id, json::object());
    if (name == "tools/list") return success(*id, {{"tools", toolList()}});
    if (name == "tools/call") return callTool(*id, params, moment);
    return rpcError(*id, -32601, "Method not found: " + name);
}

json StatsServer::Core::callTool(const json& id, const json* params, Moment& moment) const {
    // Without params the iterator belongs to no container and must not be compared. The test below
    // checks `params` first, and short-circuiting keeps the comparison from running.
    const auto nameIt = params ? params->find("name") : json::const_iterator();
    if (!params || params->empty() || nameIt == params->end() || !nameIt->is_string())
        return rpcError(id, -32602, "Missing tool name");
    const std::string& name = nameIt->get_ref<const std::string&>();
    const StatsSnapshot& snapshot = moment.snapshot();

    std::optional<std::string> text;
    if (name == "get_system_stats") {
        // The whole snapshot's text is "{}" only when it cannot be written.
        const QByteArray whole = snapshotText(snapshot);
        // Otherwise `text` stays unset, which is what turns into `isError` in the reply.
        if (whole != "{}") text = whole.toStdString();
    } else {
        json section;
        if (name == "get_cpu_usage")
            section = SnapshotJson::toJson(snapshot.cpu);
        else if (name == "get_memory_usage")
            section = SnapshotJson::toJson(snapshot.memory);
        else if (name == "get_disk_usage")
            section = SnapshotJson::toJson(snapshot.disk);
        else if (name == "get_network_usage")
            section = SnapshotJson::toJson(snapshot.network);
        else if (name == "get_battery")
            section = SnapshotJson::toJson(snapshot.battery);
        else
            return rpcError(id, -32602, "Unknown tool: " + name);
        text = SnapshotJson::encode(section);
    }
    // A reading that cannot be written is reported as a failed tool call, not as "{}" data.
    return success(id,
                   {{"content", json::array({{{"type", "text"}, {"text", text.value_or("{}")}}})},
                    {"isError", !text.has_value()}});
}

// The codes used are JSON-RPC's own: -32600 invalid request, -32601 unknown method, -32602 invalid
// params. `id` is null when the request's own id could not be used.
json StatsServer::rpcError(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The tools take no arguments, so `properties` is empty. It has to be json::object(), because
// empty braces would produce null.
json StatsServer::toolDescriptor(const char* name, const char* description) {
    return {{"name", name},
            {"description", description},
            {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}};
}

// The names must match those compared in callTool(). A tool added only here would be advertised
// but answered with "Unknown tool".
json StatsServer::toolList() {
    return json::array({
        toolDescriptor("get_system_stats",
                       "Full live system snapshot: CPU, memory, disk, network, battery, and "
                       "hardware/OS info."),
        toolDescriptor("get_cpu_usage", "Current CPU usage percentages (total, user, system)."),
        toolDescriptor("get_memory_usage", "Current memory usage in GB and percentage."),
        toolDescriptor("get_disk_usage", "Disk capacity in GB and current read/write throughput."),
        toolDescriptor("get_network_usage",
                       "Current network download/upload rates and session totals."),
        toolDescriptor("get_battery", "Battery level, charging state, and health."),
    });
}

// Follows the same path as a request: it returns the last published figures with a new battery
// reading and time, and does not query the monitors.
StatsSnapshot StatsServer::snapshot() const { return core_->take(); }

std::string StatsServer::encodeSnapshot(const StatsSnapshot& snapshot) {
    return SnapshotJson::encodeOrEmpty(SnapshotJson::toJson(snapshot));
}

QByteArray StatsServer::Core::snapshotText(const StatsSnapshot& snapshot) const {
    const std::lock_guard lock(textMutex);
    // The lock is held while encoding, so threads asking for the same figures wait for one
    // encoding and share it. Text is assigned before its key: if encoding throws, the old pair
    // stays intact. The returned QByteArray is a cheap shared copy that a later encoding does not
    // change.
    if (!encodedSnapshot || !encodedSnapshot->encodesLike(snapshot)) {
        encodedText = QByteArray::fromStdString(encodeSnapshot(snapshot));
        encodedSnapshot = snapshot;
    }
    return encodedText;
}

QString StatsServer::Core::timestampNow() const {
    // Whole seconds: the text is the same for every request within one second.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // The mutex is not recursive. take() finishes this call before snapshotText() locks the same
    // mutex, and that order must be kept.
    const std::lock_guard lock(textMutex);
    if (second != timestampSecond) {
        timestampSecond = second;
        // UTC in ISO form; second 0 would read "1970-01-01T00:00:00Z".
        timestampText = QDateTime::fromSecsSinceEpoch(second, Qt::UTC).toString(Qt::ISODate);
    }
    return timestampText;
}

// Fills only the four monitor sections. It reads the live monitors, so it is called from publish()
// and not from the listener's threads, which see just the published copy.
void StatsServer::fillMonitorSections(StatsSnapshot& s) const {
    // Each monitor's value is copied whole; a service that is gone gives zeros.
    s.cpu = cpu_ ? cpu_->monitor()->load() : CPULoad{};
    s.memory = memory_ ? memory_->monitor()->statistics() : VMStatistics{};
    s.disk = disk_ ? disk_->monitor()->figures() : DiskFigures{};
    s.network = network_ ? network_->monitor()->throughput() : NetworkThroughput{};
}
