#pragma once
// Keep-awake sessions; only the chosen duration and mode persist, every launch starts inactive.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class PowerAssertions;
class UserDefaults;
enum class PowerAssertionState;

enum class KeepAwakeDuration { tenMinutes, thirtyMinutes, oneHour, infinite };
enum class KeepAwakeMode { displayOn, displayOff, lidClosed };

QString rawValue(KeepAwakeDuration d);
QString rawValue(KeepAwakeMode m);
std::optional<KeepAwakeDuration> keepAwakeDurationFromRaw(const QString& raw);
std::optional<KeepAwakeMode> keepAwakeModeFromRaw(const QString& raw);
// The session length in seconds; absent for `infinite`.
std::optional<int> lengthSeconds(KeepAwakeDuration d);

class KeepAwakeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(int countdownTick READ countdownTick NOTIFY countdownTickChanged)
public:
    // Milliseconds on a clock that goes on counting while the machine sleeps, so a session
    // never ends late after a suspend.
    using Clock = std::function<qint64()>;
    static qint64 bootClockMs();

    // Restores duration and mode, and ends any session when the application quits.
    KeepAwakeService(UserDefaults& defaults, PowerAssertions& assertions, QObject* parent = nullptr,
                     Clock clock = &KeepAwakeService::bootClockMs);
    ~KeepAwakeService() override;

    bool isActive() const { return isActive_; }
    KeepAwakeDuration duration() const { return duration_; }
    KeepAwakeMode mode() const { return mode_; }
    // Store, announce on change and persist on every assignment.
    void setDuration(KeepAwakeDuration duration);
    void setMode(KeepAwakeMode mode);

    // End of the running timed session on the service's clock; absent otherwise.
    std::optional<qint64> expiresAt() const { return expiresAt_; }
    int countdownTick() const { return countdownTick_; }
    // Seconds left in a timed session, never below 0; absent without one.
    std::optional<double> remainingSeconds() const;

    // What the session holds; 0 = none (never taken, released, or refused).
    quint32 systemAssertionID() const { return systemAssertionID_; }
    quint32 displayAssertionID() const { return displayAssertionID_; }
    quint32 clamshellConnection() const { return clamshellConnection_; }
    // The current session's mode needs this piece and does not hold it.
    bool isSystemSleepUnblocked() const;
    bool isDisplaySleepUnblocked() const;
    bool isLidSleepUnblocked() const;

    // Starts a session, or restarts the running one, with the current duration and mode.
    void activate();
    // Ends the session, also when none is running.
    void deactivate();
    // Ends a timed session whose time is up; runs on every tick, and after a wake.
    void checkExpiry();

    // The card's header line; absent while inactive.
    std::optional<QString> statusText() const;
    static QString formatRemaining(double seconds);

Q_SIGNALS:
    void isActiveChanged(bool active);
    void durationChanged(KeepAwakeDuration duration);
    void modeChanged(KeepAwakeMode mode);
    void countdownTickChanged(int tick);
    // Anything that statusText() reads has changed.
    void statusTextChanged();

private:
    void createAssertions(KeepAwakeMode mode);
    void releaseAssertions();
    void startCountdownTick();
    void armExpiry();
    void assertionStateChanged(quint32 id, PowerAssertionState state);
    void setActive(bool active);
    void setExpiresAt(std::optional<qint64> at);
    void setCountdownTick(int tick);

    UserDefaults& defaults_;
    PowerAssertions& assertions_;
    Clock clock_;
    bool isActive_ = false;
    KeepAwakeDuration duration_;
    KeepAwakeMode mode_;
    // The mode the running session took its assertions for.
    KeepAwakeMode sessionMode_ = KeepAwakeMode::displayOn;
    std::optional<qint64> expiresAt_;
    int countdownTick_ = 0;
    quint32 systemAssertionID_ = 0;
    quint32 displayAssertionID_ = 0;
    quint32 clamshellConnection_ = 0;
    QTimer expiryTask_;
    QTimer tickTask_;
};
