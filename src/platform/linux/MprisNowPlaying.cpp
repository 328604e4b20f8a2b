/*
 * Finds the media player that belongs to an application and returns the text of its current track.
 * nowPlaying lists the names on the bus, keeps those with the MPRIS prefix, matches them by
 * desktop entry or process id, and takes the first match that is playing. That player's metadata
 * goes through trackText. The bus calls block the calling thread, each up to the timeout, so a
 * slow player delays the caller.
 */
#include "platform/linux/MprisNowPlaying.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
const QString playerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}  // namespace

MprisNowPlaying::MprisNowPlaying(std::optional<QDBusConnection> bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

QDBusConnection& MprisNowPlaying::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

// Gives an invalid QVariant on an error, a timeout or an empty reply; nowPlaying converts that to
// an empty string or map, which then fails to match.
QVariant MprisNowPlaying::property(const QString& service, const QString& interface,
                                   const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    call.setAutoStartService(false);
    const QDBusMessage reply = bus().call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get wraps its result in a D-Bus variant, so the inner value has to be unpacked.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<QString> MprisNowPlaying::trackText(const QVariantMap& metadata) {
    QStringList artists = metadata.value(QStringLiteral("xesam:artist")).toStringList();
    const QString artist = artists.join(QStringLiteral(", ")).trimmed();
    const QString title = metadata.value(QStringLiteral("xesam:title")).toString().trimmed();
    const QString text = (artist + QStringLiteral(" \u2014 ") + title).trimmed();
    // The parts are tested rather than the text, which holds the dash even when both are empty.
    if (artist.isEmpty() && title.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> MprisNowPlaying::nowPlaying(const QString& appId, qint64 pid) {
    if (!bus().isConnected()) return std::nullopt;
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage names = bus().call(list, QDBus::Block, timeoutMs_);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty())
        return std::nullopt;
    for (const QString& name : names.arguments().first().toStringList()) {
        if (!name.startsWith(playerPrefix)) continue;
        // An empty appId must not reach the comparison, since a player without DesktopEntry also
        // yields an empty string and would match.
        bool mine =
            !appId.isEmpty() &&
            property(name, rootInterface, QStringLiteral("DesktopEntry")).toString() == appId;
        if (!mine && pid > 0) {
            QDBusMessage owner = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            owner << name;
            const QDBusMessage reply = bus().call(owner, QDBus::Block, timeoutMs_);
            mine = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                   reply.arguments().first().toLongLong() == pid;
        }
        if (!mine) continue;
        // A paused match is passed over, so another instance of the same application may still
        // answer.
        if (property(name, playerInterface, QStringLiteral("PlaybackStatus")).toString() !=
            QLatin1String("Playing"))
            continue;
        QVariantMap metadata;
        const QVariant raw = property(name, playerInterface, QStringLiteral("Metadata"));
        // A map fresh from the bus is still marshalled in a QDBusArgument and has to be streamed
        // out.
        if (raw.canConvert<QDBusArgument>())
            raw.value<QDBusArgument>() >> metadata;
        else
            metadata = raw.toMap();
        return trackText(metadata);
    }
    return std::nullopt;
}
