/*
 * Works out the next weekday and time to wake at and writes it to the clock's sysfs file as
 * seconds since the epoch. schedule() and rearm() both go through arm(), which clears the old
 * alarm before writing the new one; cancel() only clears. The public calls that touch the kept
 * schedule hold one mutex for their whole length, so file writes and records stay in step.
 */
#include "platform/linux/RtcWakeAlarm.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString noRights = QStringLiteral("Setting a wake time needs administrator rights on Linux");
// cancel() recognises a missing clock by comparing the reason with this text, so write() must
// return this same constant.
const QString noClock = QStringLiteral("This computer has no wake-capable clock");

// Continues after short writes and interrupted calls. A write of 0 bytes counts as failure, which
// keeps the loop from running forever.
bool writeAll(int fd, const QByteArray& value) {
    qsizetype done = 0;
    while (done < value.size()) {
        const ssize_t n =
            ::write(fd, value.constData() + done, static_cast<size_t>(value.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}
}  // namespace

RtcWakeAlarm::RtcWakeAlarm(QString root, Clock clock)
    : alarmPath_(root + QStringLiteral("/sys/class/rtc/rtc0/wakealarm")),
      clock_(std::move(clock)) {}

// The position in the string is the bit number: "MWF" gives bits 0, 2 and 4, so 1 + 4 + 16 = 21.
// Repeated letters change nothing.
std::optional<RtcWakeAlarm::Days> RtcWakeAlarm::parseDays(const QString& letters) {
    static const QString order = QStringLiteral("MTWRFSU");
    Days days = 0;
    for (const QChar c : letters) {
        const qsizetype index = order.indexOf(c);
        if (index < 0) return std::nullopt;
        days |= 1u << index;
    }
    if (days == 0) return std::nullopt;
    return days;
}

std::optional<QDateTime> RtcWakeAlarm::nextOccurrence(const QDateTime& now, Days days, QTime time) {
    if ((days & everyDay) == 0 || !time.isValid()) return std::nullopt;
    const QDate today = now.date();
    // Eight days are tried, not seven: with only Wednesday chosen at 07:00 and now Wednesday
    // 08:00, today is already past and the match is at 7 days ahead.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = today.addDays(ahead);
        if ((days & (1u << (day.dayOfWeek() - 1))) == 0) continue;
        const QDateTime at(day, time);
        if (at > now) return at;
    }
    return std::nullopt;
}

RtcWakeAlarm::Outcome RtcWakeAlarm::write(const QByteArray& value) const {
    const QByteArray path = alarmPath_.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 && errno == ENOENT) return {false, noClock};
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) return {false, noRights};
        if (errno == ENOENT || errno == ENODEV) return {false, noClock};
        return {false, QStringLiteral("The wake time could not be set: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    const bool ok = writeAll(fd, value);
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!ok)
        return {false, QStringLiteral("The wake time could not be set: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(error)))};
    return {true, QString()};
}

// Expects the caller to hold mutex_, which is not recursive, so it must not lock here.
RtcWakeAlarm::Outcome RtcWakeAlarm::arm(Days days, QTime time) {
    const auto next = nextOccurrence(clock_(), days, time);
    if (!next) return {false, QStringLiteral("The wake time is not valid")};
    // An armed alarm refuses a new time until it is cleared.
    if (Outcome cleared = write("0"); !cleared.ok) return cleared;
    // The old alarm is gone at this point, so armedFor_ stays empty if the second write fails.
    armedFor_.reset();
    Outcome outcome = write(QByteArray::number(next->toSecsSinceEpoch()));
    if (outcome.ok) armedFor_ = next;
    return outcome;
}

std::optional<QDateTime> RtcWakeAlarm::armedFor() {
    std::lock_guard lock(mutex_);
    return armedFor_;
}

RtcWakeAlarm::Outcome RtcWakeAlarm::schedule(Days days, QTime time) {
    std::lock_guard lock(mutex_);
    Outcome outcome = arm(days, time);
    if (outcome.ok) schedule_ = std::make_pair(days, time);
    return outcome;
}

RtcWakeAlarm::Outcome RtcWakeAlarm::cancel() {
    std::lock_guard lock(mutex_);
    Outcome outcome = write("0");
    // Without a wake-capable clock there is no alarm to clear.
    if (!outcome.ok && outcome.reason == noClock) outcome = {true, QString()};
    // After any other failure the alarm may still be set, so both records are kept.
    if (outcome.ok) {
        schedule_.reset();
        armedFor_.reset();
    }
    return outcome;
}

// The schedule survives a failed attempt, so a later call can try again.
RtcWakeAlarm::Outcome RtcWakeAlarm::rearm() {
    std::lock_guard lock(mutex_);
    if (!schedule_) return {true, QString()};
    return arm(schedule_->first, schedule_->second);
}
