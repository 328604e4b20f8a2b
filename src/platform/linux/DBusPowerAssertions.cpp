/*
 * Turns each power assertion into one or more D-Bus requests and tracks their answers. create()
 * stores an assertion whose pieces are all pending and returns before any service has replied;
 * pieceAnswered() later files each reply under its id and lets updateState() work out the overall
 * state and signal a change. release() withdraws what is held and forgets the id, so a reply that
 * arrives afterwards finds no entry and is undone on the spot. The map of assertions is the only
 * record of what is in force, and the answers rely on the event loop of the object's thread.
 */
#include "platform/linux/DBusPowerAssertions.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
constexpr int kCallTimeoutMs = 5000;
const QString kWho = QStringLiteral("Pellmont");

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
// Both are bits of the portal's flags argument; each request here sends exactly one of them.
constexpr uint kPortalSuspend = 4;
constexpr uint kPortalIdle = 8;

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
}  // namespace

DBusPowerAssertions::DBusPowerAssertions(QDBusConnection systemBus, QDBusConnection sessionBus,
                                         QObject* parent)
    : PowerAssertions(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {}

// Withdraws without waiting for replies and without emitting stateChanged. The logind locks end
// afterwards, when the map and the descriptors in it are destroyed.
DBusPowerAssertions::~DBusPowerAssertions() {
    for (auto& [id, assertion] : assertions_)
        for (const Piece& piece : assertion.pieces)
            undo(piece.via, piece.fd, piece.request, piece.cookie);
}

// Returns 0 when no request could be sent at all, which callers must tell apart from an id. A
// non-zero id promises only that something was asked; whether it is held shows later through
// state() or stateChanged.
quint32 DBusPowerAssertions::create(PowerAssertionType type, const QString& name) {
    const quint32 id = nextId_++;
    // Zero means "not started", so the counter steps over it when it wraps: after 4294967295 comes
    // 1.
    if (nextId_ == 0) nextId_ = 1;
    Assertion assertion{type, name, {}, PowerAssertionState::pending};
    bool started = false;
    switch (type) {
        case PowerAssertionType::preventUserIdleSystemSleep:
            started = startPiece(id, assertion, Via::logind);
            // The call stands left of `||` so that the portal is asked even when logind was; the
            // other way round, short-circuiting would skip it.
            started = startPiece(id, assertion, Via::portal) || started;
            break;
        case PowerAssertionType::preventUserIdleDisplaySleep:
            // Here only one route is wanted at a time, so the portal is skipped once the
            // screensaver request is out. If that request fails later, pieceAnswered() turns to
            // the portal.
            started = startPiece(id, assertion, Via::screenSaver) ||
                      startPiece(id, assertion, Via::portal);
            break;
        case PowerAssertionType::preventLidSleep:
            started = startPiece(id, assertion, Via::logind);
            break;
    }
    if (!started) return 0;
    // Storing the assertion after its calls were sent is in time, because their watchers report
    // from the event loop and not from inside startPiece().
    assertions_.emplace(id, std::move(assertion));
    return id;
}

// Builds the Inhibit call for one route, records a pending piece and sends the call. False means
// that the bus is not connected and that no piece was added.
bool DBusPowerAssertions::startPiece(quint32 id, Assertion& assertion, Via via) {
    QDBusMessage message;
    QDBusConnection* bus = nullptr;
    switch (via) {
        case Via::logind: {
            bus = &system_;
            const QString what = assertion.type == PowerAssertionType::preventLidSleep
                                     ? QStringLiteral("handle-lid-switch")
                                     : QStringLiteral("idle:sleep");
            message = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                     QStringLiteral("Inhibit"));
            message << what << kWho << assertion.name << QStringLiteral("block");
            break;
        }
        case Via::portal: {
            bus = &session_;
            const uint flags = assertion.type == PowerAssertionType::preventUserIdleDisplaySleep
                                   ? kPortalIdle
                                   : kPortalSuspend;
            message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit,
                                                     QStringLiteral("Inhibit"));
            message << QString() << flags
                    << QVariantMap{{QStringLiteral("reason"), assertion.name}};
            break;
        }
        case Via::screenSaver:
            bus = &session_;
            message =
                QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                               kScreenSaverInterface, QStringLiteral("Inhibit"));
            message << kWho << assertion.name;
            break;
    }
    // This check comes before the piece is added: a piece without a call behind it would stay
    // pending for good and keep the assertion from ever counting as failed.
    if (!bus->isConnected()) return false;
    assertion.pieces.push_back(Piece{via});
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(message, kCallTimeoutMs), this);
    // The lambda carries the id, not the assertion: by the time the answer comes, the assertion
    // has moved into the map or may have been released. As a child of this object, the watcher
    // goes with it, so no answer reaches a destroyed receiver.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, via](QDBusPendingCallWatcher* call) { pieceAnswered(id, via, call); });
    return true;
}

void DBusPowerAssertions::pieceAnswered(quint32 id, Via via, QDBusPendingCallWatcher* call) {
    // The watcher is still emitting its signal here, so it may only be deleted once control is
    // back in the event loop.
    call->deleteLater();
    QDBusUnixFileDescriptor fd;
    QString request;
    quint32 cookie = 0;
    bool ok = !call->isError();
    if (ok) {
        switch (via) {
            case Via::logind: {
                // The typed reply also checks the signature: an answer of another type is invalid
                // and counts as a failure, just like an error or a timeout.
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
                fd = reply.value();
                ok = reply.isValid() && fd.isValid();
                break;
            }
            case Via::portal: {
                QDBusPendingReply<QDBusObjectPath> reply = *call;
                request = reply.value().path();
                ok = reply.isValid() && !request.isEmpty();
                break;
            }
            case Via::screenSaver: {
                QDBusPendingReply<uint> reply = *call;
                cookie = reply.value();
                ok = reply.isValid();
                break;
            }
        }
    }
    const auto found = assertions_.find(id);
    if (found == assertions_.end()) {
        // Released while the call was on its way: give back what it brought at once.
        if (ok) undo(via, fd, request, cookie);
        return;
    }
    Assertion& assertion = found->second;
    // An assertion never starts the same route twice, so the route alone identifies the piece. The
    // stored descriptor shares ownership with the local one, which keeps the lock alive after this
    // method returns.
    for (Piece& piece : assertion.pieces) {
        if (piece.via != via || piece.state != PowerAssertionState::pending) continue;
        piece.state = ok ? PowerAssertionState::held : PowerAssertionState::failed;
        piece.fd = fd;
        piece.request = request;
        piece.cookie = cookie;
        break;
    }
    // No screensaver service: the portal's idle inhibition keeps the display on instead.
    if (!ok && via == Via::screenSaver) startPiece(id, assertion, Via::portal);
    // Runs after the fallback was started, so that its pending piece is counted. Otherwise a
    // failed screensaver call would announce `failed` just before the portal is heard.
    updateState(id, assertion);
}

// Held outranks pending, and pending outranks failed. With logind failed and the portal still
// pending the assertion stays pending; once logind holds, a later portal failure changes nothing
// and no signal goes out.
void DBusPowerAssertions::updateState(quint32 id, Assertion& assertion) {
    bool anyHeld = false;
    bool anyPending = false;
    for (const Piece& piece : assertion.pieces) {
        anyHeld = anyHeld || piece.state == PowerAssertionState::held;
        anyPending = anyPending || piece.state == PowerAssertionState::pending;
    }
    const PowerAssertionState next = anyHeld      ? PowerAssertionState::held
                                     : anyPending ? PowerAssertionState::pending
                                                  : PowerAssertionState::failed;
    if (next == assertion.state) return;
    assertion.state = next;
    // Comes last because a directly connected slot may call release(id), which destroys the
    // assertion this reference points to.
    Q_EMIT stateChanged(id, next);
}

// Pieces still pending are not undone here, since there is no cookie or request path yet;
// pieceAnswered() returns them when the reply finds the id gone. Unknown or already released ids
// are ignored.
void DBusPowerAssertions::release(quint32 id) {
    const auto found = assertions_.find(id);
    if (found == assertions_.end()) return;
    for (const Piece& piece : found->second.pieces)
        if (piece.state == PowerAssertionState::held)
            undo(piece.via, piece.fd, piece.request, piece.cookie);
    // For logind this is the step that ends the lock, as it drops the descriptor kept in the
    // piece.
    assertions_.erase(found);
}

// Ids that are unknown, released or 0 read as failed.
PowerAssertionState DBusPowerAssertions::state(quint32 id) const {
    const auto found = assertions_.find(id);
    return found == assertions_.end() ? PowerAssertionState::failed : found->second.state;
}

// Withdraws one piece by the token its route handed out. The messages are sent without waiting for
// an answer, so a service that has gone cannot hold up the caller.
void DBusPowerAssertions::undo(Via via, const QDBusUnixFileDescriptor& fd, const QString& request,
                               quint32 cookie) {
    switch (via) {
        case Via::logind:
            // The lock ends when the last copy of its descriptor closes; `fd` goes out of scope
            // with the piece that held it.
            (void)fd;
            break;
        case Via::portal:
            if (!request.isEmpty())
                session_.send(QDBusMessage::createMethodCall(
                    kPortalService, request, kPortalRequest, QStringLiteral("Close")));
            break;
        case Via::screenSaver: {
            QDBusMessage message =
                QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                               kScreenSaverInterface, QStringLiteral("UnInhibit"));
            message << cookie;
            session_.send(message);
            break;
        }
    }
}
