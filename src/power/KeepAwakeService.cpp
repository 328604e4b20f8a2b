/*
 * Runs one keep-awake session at a time: activate() takes the power assertions for the chosen
 * mode, sets a deadline and starts two timers, and deactivate() undoes this. expiryTask_ aims at
 * the deadline, while tickTask_ refreshes the countdown each second and checks the deadline too;
 * both end the session through checkExpiry(). Small setters hold the session state and emit
 * signals only on a real change. An assertion that is refused or fails later has id 0 and shows in
 * statusText(), but does not end the session.
 */
#include "power/KeepAwakeService.h"

#include "core/Formatters.h"
#include "platform/PowerAssertions.h"
#include "core/UserDefaults.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <ctime>

namespace {
// Indexed by the enum's value and also written to the defaults, so the order must follow the enum,
// and a renamed entry makes a stored choice unreadable.
constexpr std::array<const char*, 4> durationNames{"tenMinutes", "thirtyMinutes", "oneHour",
                                                   "infinite"};
constexpr std::array<const char*, 3> modeNames{"displayOn", "displayOff", "lidClosed"};
const QString durationKey = QStringLiteral("keepAwakeDuration");
const QString modeKey = QStringLiteral("keepAwakeMode");
const QString assertionName = QStringLiteral("Pellmont Keep Awake");
const QString separator = QStringLiteral(" \u00B7 ");
}  // namespace

QString rawValue(KeepAwakeDuration d) { return QLatin1String(durationNames[static_cast<int>(d)]); }
QString rawValue(KeepAwakeMode m) { return QLatin1String(modeNames[static_cast<int>(m)]); }

std::optional<KeepAwakeDuration> keepAwakeDurationFromRaw(const QString& raw) {
    for (std::size_t i = 0; i < durationNames.size(); ++i)
        if (raw == QLatin1String(durationNames[i])) return static_cast<KeepAwakeDuration>(i);
    return std::nullopt;
}

std::optional<KeepAwakeMode> keepAwakeModeFromRaw(const QString& raw) {
    for (std::size_t i = 0; i < modeNames.size(); ++i)
        if (raw == QLatin1String(modeNames[i])) return static_cast<KeepAwakeMode>(i);
    return std::nullopt;
}

std::optional<int> lengthSeconds(KeepAwakeDuration d) {
    switch (d) {
        case KeepAwakeDuration::tenMinutes:
            return 600;
        case KeepAwakeDuration::thirtyMinutes:
            return 1800;
        case KeepAwakeDuration::oneHour:
            return 3600;
        case KeepAwakeDuration::infinite:
            break;
    }
    return std::nullopt;
}

qint64 KeepAwakeService::bootClockMs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An absent or unknown stored value falls back to thirty minutes and display on.
KeepAwakeService::KeepAwakeService(UserDefaults& defaults, PowerAssertions& assertions,
                                   QObject* parent, Clock clock)
    : QObject(parent),
      defaults_(defaults),
      assertions_(assertions),
      clock_(std::move(clock)),
      duration_(keepAwakeDurationFromRaw(defaults.stringObject(durationKey).value_or(QString()))
                    .value_or(KeepAwakeDuration::thirtyMinutes)),
      mode_(keepAwakeModeFromRaw(defaults.stringObject(modeKey).value_or(QString()))
                .value_or(KeepAwakeMode::displayOn)) {
    expiryTask_.setSingleShot(true);
    expiryTask_.setTimerType(Qt::PreciseTimer);
    connect(&expiryTask_, &QTimer::timeout, this, [this] {
        checkExpiry();
        // A timer on the monotonic clock can fire a little before the deadline.
        if (isActive_ && expiresAt_) armExpiry();
    });
    tickTask_.setInterval(1000);
    tickTask_.setTimerType(Qt::PreciseTimer);
    connect(&tickTask_, &QTimer::timeout, this, [this] {
        if (!isActive_ || !expiresAt_) {
            tickTask_.stop();
            return;
        }
        setCountdownTick(countdownTick_ + 1);
        // A suspend stalls the timers but not the boot clock, so after a wake the next tick finds
        // a deadline that passed meanwhile.
        checkExpiry();
    });
    connect(&assertions_, &PowerAssertions::stateChanged, this,
            &KeepAwakeService::assertionStateChanged);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KeepAwakeService::deactivate);
}

// Only the assertions go back here; deactivate() would also emit signals from an object being
// destroyed.
KeepAwakeService::~KeepAwakeService() { releaseAssertions(); }

// A running session keeps its deadline; the new duration counts from the next activate().
void KeepAwakeService::setDuration(KeepAwakeDuration duration) {
    const bool changed = duration != duration_;
    duration_ = duration;
    defaults_.setString(durationKey, rawValue(duration));
    if (changed) Q_EMIT durationChanged(duration);
}

// The running session keeps the assertions of sessionMode_ until the next activate().
void KeepAwakeService::setMode(KeepAwakeMode mode) {
    const bool changed = mode != mode_;
    mode_ = mode;
    defaults_.setString(modeKey, rawValue(mode));
    if (changed) Q_EMIT modeChanged(mode);
}

std::optional<double> KeepAwakeService::remainingSeconds() const {
    if (!isActive_ || !expiresAt_) return std::nullopt;
    return std::max(0.0, static_cast<double>(*expiresAt_ - clock_()) / 1000.0);
}

bool KeepAwakeService::isSystemSleepUnblocked() const {
    return isActive_ && systemAssertionID_ == 0;
}
bool KeepAwakeService::isDisplaySleepUnblocked() const {
    return isActive_ && sessionMode_ == KeepAwakeMode::displayOn && displayAssertionID_ == 0;
}
bool KeepAwakeService::isLidSleepUnblocked() const {
    return isActive_ && sessionMode_ == KeepAwakeMode::lidClosed && clamshellConnection_ == 0;
}

void KeepAwakeService::activate() {
    // On a restart the old assertions go first, since createAssertions() overwrites their ids. The
    // deadline must be set before armExpiry() and startCountdownTick(), which both read it.
    releaseAssertions();
    createAssertions(mode_);
    setActive(true);
    if (const auto length = lengthSeconds(duration_)) {
        // Ten minutes from clock value 5000 gives 5000 + 600 * 1000 = 605000.
        setExpiresAt(clock_() + static_cast<qint64>(*length) * 1000);
        armExpiry();
    } else {
        setExpiresAt(std::nullopt);
        expiryTask_.stop();
    }
    startCountdownTick();
}

void KeepAwakeService::deactivate() {
    expiryTask_.stop();
    tickTask_.stop();
    // With no session the ids are 0 and the setters see no change, so nothing is emitted.
    releaseAssertions();
    setActive(false);
    setExpiresAt(std::nullopt);
    setCountdownTick(0);
}

void KeepAwakeService::checkExpiry() {
    if (isActive_ && expiresAt_ && clock_() >= *expiresAt_) deactivate();
}

std::optional<QString> KeepAwakeService::statusText() const {
    if (!isActive_) return std::nullopt;
    QString text;
    if (!expiresAt_) {
        text = QStringLiteral("Active") + separator + QStringLiteral("No limit");
    } else {
        // Has a value here, as both conditions of remainingSeconds() were checked above.
        const double remaining = *remainingSeconds();
        text = remaining <= 0
                   ? QStringLiteral("Active") + separator + QStringLiteral("Ending\u2026")
                   : QStringLiteral("Active") + separator + formatRemaining(remaining) +
                         QStringLiteral(" left");
    }
    // The session goes on either way, but it says which of its locks the machine refused.
    if (isSystemSleepUnblocked()) text += separator + QStringLiteral("sleep not blocked");
    if (isDisplaySleepUnblocked()) text += separator + QStringLiteral("display may sleep");
    if (isLidSleepUnblocked()) text += separator + QStringLiteral("lid sleep not blocked");
    return text;
}

QString KeepAwakeService::formatRemaining(double seconds) {
    // Rounds up to whole seconds, then cuts down to the unit: 0.2 gives 1s, 59.5 gives 1m, 119
    // still gives 1m, and 3700 gives 1h 01m.
    const long long t = static_cast<long long>(std::ceil(seconds));
    if (t >= 3600) return formatC("%lldh %02lldm", t / 3600, (t % 3600) / 60);
    if (t < 60) return formatC("%llds", t);
    return formatC("%lldm", t / 60);
}

void KeepAwakeService::createAssertions(KeepAwakeMode mode) {
    // Kept apart from mode_, so a mode chosen during the session does not change which locks count
    // as missing.
    sessionMode_ = mode;
    systemAssertionID_ =
        assertions_.create(PowerAssertionType::preventUserIdleSystemSleep, assertionName);
    if (mode == KeepAwakeMode::displayOn)
        displayAssertionID_ =
            assertions_.create(PowerAssertionType::preventUserIdleDisplaySleep, assertionName);
    if (mode == KeepAwakeMode::lidClosed)
        clamshellConnection_ =
            assertions_.create(PowerAssertionType::preventLidSleep, assertionName);
    Q_EMIT statusTextChanged();
}

void KeepAwakeService::releaseAssertions() {
    for (quint32* id : {&systemAssertionID_, &displayAssertionID_, &clamshellConnection_}) {
        // Clearing each id after its release keeps a later call from releasing it twice.
        if (*id == 0) continue;
        assertions_.release(*id);
        *id = 0;
    }
}

void KeepAwakeService::assertionStateChanged(quint32 id, PowerAssertionState state) {
    // Id 0 would match the empty slots below.
    if (id == 0 || state != PowerAssertionState::failed) return;
    bool ours = false;
    for (quint32* held : {&systemAssertionID_, &displayAssertionID_, &clamshellConnection_}) {
        // The failed id is only forgotten, not released, and its piece then reads as unblocked.
        if (*held != id) continue;
        *held = 0;
        ours = true;
    }
    if (ours) Q_EMIT statusTextChanged();
}

void KeepAwakeService::startCountdownTick() {
    tickTask_.stop();
    // A session without limit has nothing to count down.
    if (!expiresAt_) return;
    tickTask_.start();
}

void KeepAwakeService::armExpiry() {
    if (!expiresAt_) return;
    // A deadline already past gives 0, so the timer fires on the next pass of the event loop; the
    // upper bound keeps the value within an int.
    expiryTask_.start(
        static_cast<int>(std::clamp<qint64>(*expiresAt_ - clock_(), 0, 24LL * 3600 * 1000)));
}

void KeepAwakeService::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    Q_EMIT isActiveChanged(active);
    Q_EMIT statusTextChanged();
}

void KeepAwakeService::setExpiresAt(std::optional<qint64> at) {
    if (at == expiresAt_) return;
    expiresAt_ = at;
    Q_EMIT statusTextChanged();
}

void KeepAwakeService::setCountdownTick(int tick) {
    if (tick == countdownTick_) return;
    countdownTick_ = tick;
    // Each tick stands for a changed remaining time, so the status text is announced with it.
    Q_EMIT countdownTickChanged(tick);
    Q_EMIT statusTextChanged();
}
