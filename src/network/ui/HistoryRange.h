#pragma once
// The history card's four ranges: window, bucket length and the axis date style.
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

enum class HistoryRange { hour, day, week, month };

namespace HistoryRanges {
const QList<HistoryRange>& allCases();
// "1H", "24H", "7D", "30D": identity and picker text.
QString rawValue(HistoryRange range);
// Exactly those four texts, case-sensitive.
std::optional<HistoryRange> fromRawValue(const QString& text);
double windowSeconds(HistoryRange range);
qint64 bucketSeconds(HistoryRange range);
// The axis label of a bucket start: hour and minute for the short ranges, abbreviated month
// and day for the long ones, in the user's locale and time zone.
QString formatAxisDate(HistoryRange range, const QDateTime& when);
}  // namespace HistoryRanges
