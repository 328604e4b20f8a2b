#pragma once
// The update feed: five elements collected by name wherever they stand, then validated.
#include "settings/UpdateService.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A decimal integer with an optional leading sign, in the signed 64-bit range; nothing else.
std::optional<long long> parseBuildNumber(const QString& text);

// The feed's update, or nothing when the feed is malformed.
std::optional<AvailableUpdate> parseAppcast(const QByteArray& feed);
