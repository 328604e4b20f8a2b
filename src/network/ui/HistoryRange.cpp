/*
 * Maps each history range to its text, window, bucket length and axis date format. The texts also
 * work as keys: fromRawValue runs through allCases and compares with rawValue, so both directions
 * share one table. A value outside the enum falls past the switches to the return below them.
 */
#include "network/ui/HistoryRange.h"

#include <QLocale>

namespace HistoryRanges {

// Built on the first call and shared afterwards. The order is that of the picker's buttons, and a
// range left out here would get no button and would not be found by fromRawValue.
const QList<HistoryRange>& allCases() {
    static const QList<HistoryRange> cases{HistoryRange::hour, HistoryRange::day,
                                           HistoryRange::week, HistoryRange::month};
    return cases;
}

QString rawValue(HistoryRange range) {
    switch (range) {
        case HistoryRange::hour:
            return QStringLiteral("1H");
        case HistoryRange::day:
            return QStringLiteral("24H");
        case HistoryRange::week:
            return QStringLiteral("7D");
        case HistoryRange::month:
            return QStringLiteral("30D");
    }
    return {};
}

std::optional<HistoryRange> fromRawValue(const QString& text) {
    for (HistoryRange r : allCases())
        if (rawValue(r) == text) return r;
    return std::nullopt;
}

double windowSeconds(HistoryRange range) {
    switch (range) {
        case HistoryRange::hour:
            return 3600;
        case HistoryRange::day:
            return 86400;
        case HistoryRange::week:
            return 604800;
        case HistoryRange::month:
            return 2592000;
    }
    return 0;
}

// Window divided by bucket length sets how dense the graph is: 3600 / 60 = 60, 86400 / 1800 = 48,
// 604800 / 10800 = 56 and 2592000 / 43200 = 60 buckets.
qint64 bucketSeconds(HistoryRange range) {
    switch (range) {
        case HistoryRange::hour:
            return 60;
        case HistoryRange::day:
            return 1800;
        case HistoryRange::week:
            return 10800;
        case HistoryRange::month:
            return 43200;
    }
    return 60;
}

QString formatAxisDate(HistoryRange range, const QDateTime& when) {
    const QLocale locale = QLocale::system();
    const QDateTime local = when.toLocalTime();
    if (range == HistoryRange::hour || range == HistoryRange::day) {
        // Hour and minute in the locale's hour cycle, with its AM/PM marker where it has one.
        const bool twelveHour =
            locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
        // With AP in the format Qt counts h from 1 to 12, so 14:05 reads "2:05 PM" in an English
        // twelve-hour locale and "14:05" otherwise.
        return locale.toString(local.time(),
                               twelveHour ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
    }
    return locale.toString(local.date(), QStringLiteral("MMM d"));
}

}  // namespace HistoryRanges
