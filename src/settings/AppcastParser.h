#pragma once
// The update feed: five elements collected by name wherever they stand, then validated.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The update a feed offers.
struct AvailableUpdate {
    QString version;
    long long build = 0;
    QUrl downloadURL;
    QString releaseNotes;
    std::optional<QString> minimumSystemVersion;
    bool operator==(const AvailableUpdate&) const = default;
};

// A decimal integer with an optional leading sign, in the signed 64-bit range; nothing else.
std::optional<long long> parseBuildNumber(const QString& text);

// The feed's update, or nothing when the feed is malformed.
std::optional<AvailableUpdate> parseAppcast(const QByteArray& feed);
