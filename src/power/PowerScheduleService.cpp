/*
 * Holds a daily wake time, stores it in the defaults and hands it to a PowerTool on a worker pool.
 * Each setter and shift() ends in save(), which writes the three settings and calls
 * applySchedule(); that marks the application pending, and the tool's result later turns it into
 * applied or failed. The minute is kept to quarter hours, on loading and on setting. sleepNow()
 * uses the same run() path but reports by signal alone.
 */
#include "power/PowerScheduleService.h"

#include "core/Formatters.h"
#include "core/OffMain.h"
#include "core/UserDefaults.h"

#include <algorithm>

namespace {
const QString enabledKey = QStringLiteral("wakeScheduleEnabled");
const QString hourKey = QStringLiteral("wakeScheduleHour");
const QString minuteKey = QStringLiteral("wakeScheduleMinute");

int loadedMinute(std::optional<long long> stored) {
    // Absent gives 30; otherwise the value is cut down to a quarter hour: 44 gives 30, 75 is
    // capped at 59 and gives 45, and -5 gives 0.
    if (!stored) return 30;
    if (*stored < 1) return 0;
    return static_cast<int>(std::min<long long>(*stored, 59) / 15 * 15);
}
}  // namespace

PowerScheduleService::PowerScheduleService(UserDefaults& defaults, PowerTool& tool, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      tool_(tool),
      wakeEnabled_(defaults.boolValue(enabledKey)),
      wakeHour_(static_cast<int>(
          std::clamp<long long>(defaults.integerObject(hourKey).value_or(7), 0, 23))),
      wakeMinute_(loadedMinute(defaults.integerObject(minuteKey))) {
    // One thread runs the commands in the order they were queued, so the last schedule chosen is
    // also the last one the tool receives.
    worker_.setMaxThreadCount(1);
    if (wakeEnabled_) applySchedule();
}

// Queued work holds a bare pointer to the tool, so it must finish before the tool's owner may
// destroy it.
PowerScheduleService::~PowerScheduleService() { worker_.waitForDone(); }

void PowerScheduleService::setWakeEnabled(bool enabled) {
    if (enabled != wakeEnabled_) {
        wakeEnabled_ = enabled;
        Q_EMIT wakeEnabledChanged(enabled);
    }
    save();
}

void PowerScheduleService::setWakeHour(int hour) {
    storeHour(hour);
    save();
}

void PowerScheduleService::setWakeMinute(int minute) {
    storeMinute(minute);
    save();
}

void PowerScheduleService::storeHour(int hour) {
    hour = std::clamp(hour, 0, 23);
    if (hour == wakeHour_) return;
    wakeHour_ = hour;
    Q_EMIT wakeHourChanged(hour);
}

void PowerScheduleService::storeMinute(int minute) {
    // 50 gives 45 and 14 gives 0; the clamp catches 60 and above as well as negatives.
    minute = std::clamp(minute / 15 * 15, 0, 45);
    if (minute == wakeMinute_) return;
    wakeMinute_ = minute;
    Q_EMIT wakeMinuteChanged(minute);
}

void PowerScheduleService::shift(int minutes) {
    // Reducing the shift first avoids overflow. From 23:45, +30 gives 1455 % 1440 = 15, so 00:15;
    // from 00:00, -15 gives -15 + 1440 = 1425, so 23:45.
    int t = (wakeHour_ * 60 + wakeMinute_ + minutes % 1440) % 1440;
    if (t < 0) t += 1440;
    // Both fields first, then one save: the machine never sees the new hour with the old minute.
    storeHour(t / 60);
    storeMinute(t % 60);
    save();
}

QString PowerScheduleService::formattedTime(const QString& pattern) const {
    return formattedTime(pattern, QLocale());
}

QString PowerScheduleService::formattedTime(const QString& pattern, const QLocale& locale) const {
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // Equal characters in a row form one field: h:mm a at 19:30 gives 7:30 and the locale's PM
        // text.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        if (c == QLatin1Char('\'')) {
            // Quoted literal text; '' stands for one quote, inside quotes or out.
            if (run >= 2) {
                // Three quotes give one literal quote, and the third, left unread, opens quoted
                // text on the next round.
                out += QString(run / 2, QLatin1Char('\''));
                i += run / 2 * 2;
                continue;
            }
            // A missing closing quote makes the rest of the pattern literal.
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] != QLatin1Char('\'')) {
                    out += pattern[i];
                } else if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\'')) {
                    out += QLatin1Char('\'');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // Hours 0 and 12 both show as 12.
        const int hour12 = wakeHour_ % 12 == 0 ? 12 : wakeHour_ % 12;
        if (c == QLatin1Char('h'))
            out += run >= 2 ? formatC("%02d", hour12) : formatC("%d", hour12);
        else if (c == QLatin1Char('H'))
            out += run >= 2 ? formatC("%02d", wakeHour_) : formatC("%d", wakeHour_);
        else if (c == QLatin1Char('m'))
            out += run >= 2 ? formatC("%02d", wakeMinute_) : formatC("%d", wakeMinute_);
        else if (c == QLatin1Char('a'))
            out += wakeHour_ < 12 ? locale.amText() : locale.pmText();
        else
            out += QString(run, c);
        i += run;
    }
    return out;
}

void PowerScheduleService::save() {
    defaults_.setBool(enabledKey, wakeEnabled_);
    defaults_.setInteger(hourKey, wakeHour_);
    defaults_.setInteger(minuteKey, wakeMinute_);
    applySchedule();
}

void PowerScheduleService::applySchedule() {
    const QStringList arguments =
        wakeEnabled_ ? QStringList{QStringLiteral("repeat"), QStringLiteral("wake"),
                                   QStringLiteral("MTWRFSU"),
                                   formatC("%02d:%02d:00", wakeHour_, wakeMinute_)}
                     : QStringList{QStringLiteral("repeat"), QStringLiteral("cancel")};
    // If the time changes twice quickly, the first result comes back with generation 1 while the
    // counter is at 2, and is dropped.
    const unsigned generation = ++applyGeneration_;
    setLastApply(ApplyResult::pending, QString());
    run(arguments, [this, generation](const PowerToolResult& result) {
        // Only the newest application speaks for the schedule.
        if (generation != applyGeneration_) return;
        if (result.exitStatus == 0)
            setLastApply(ApplyResult::applied, QString());
        else if (!result.message.isEmpty())
            setLastApply(ApplyResult::failed, result.message);
        else
            setLastApply(ApplyResult::failed,
                         formatC("The wake time could not be set (status %d)", result.exitStatus));
    });
}

void PowerScheduleService::sleepNow() {
    run({QStringLiteral("sleepnow")}, [this](const PowerToolResult& result) {
        Q_EMIT sleepNowFinished(result.exitStatus, result.message);
    });
}

void PowerScheduleService::run(const QStringList& arguments,
                               std::function<void(const PowerToolResult&)> done) {
    // The work gets copies of the pointer and the arguments, and reads no field of the service.
    PowerTool* tool = &tool_;
    OffMain::run(
        this, &worker_, [tool, arguments] { return tool->run(arguments); },
        [done = std::move(done)](const PowerToolResult& result) {
            if (done) done(result);
        });
}

void PowerScheduleService::setLastApply(ApplyResult result, const QString& reason) {
    // Several pending states in a row emit once.
    if (result == lastApplyResult_ && reason == lastApplyReason_) return;
    lastApplyResult_ = result;
    lastApplyReason_ = reason;
    Q_EMIT lastApplyChanged();
}
