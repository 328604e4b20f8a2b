#pragma once
// What a media player on the session bus is playing (MPRIS), asked with a short timeout and
// never starting a player.
#include "platform/NowPlayingSource.h"

#include <QDBusConnection>

#include <optional>

class MprisNowPlaying : public NowPlayingSource {
public:
    // Without a bus, the session bus, joined at the first question.
    explicit MprisNowPlaying(std::optional<QDBusConnection> bus = std::nullopt,
                             int timeoutMs = 150);
    std::optional<QString> nowPlaying(const QString& appId, qint64 pid) override;

    // "artist — title" from a player's metadata; nothing when both are empty.
    static std::optional<QString> trackText(const QVariantMap& metadata);

private:
    QVariant property(const QString& service, const QString& interface, const QString& name);
    QDBusConnection& bus();
    std::optional<QDBusConnection> bus_;
    int timeoutMs_;
};
