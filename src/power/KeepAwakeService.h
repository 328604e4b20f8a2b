#pragma once
// Keep-awake sessions; only the chosen duration and mode persist, every launch starts inactive.
#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;

enum class KeepAwakeDuration { tenMinutes, thirtyMinutes, oneHour, infinite };
enum class KeepAwakeMode { displayOn, displayOff, lidClosed };

QString rawValue(KeepAwakeDuration d);
QString rawValue(KeepAwakeMode m);
std::optional<KeepAwakeDuration> keepAwakeDurationFromRaw(const QString& raw);
std::optional<KeepAwakeMode> keepAwakeModeFromRaw(const QString& raw);

class KeepAwakeService : public QObject {
    Q_OBJECT
public:
    // Restores duration and mode, and ends any session when the application quits.
    explicit KeepAwakeService(UserDefaults& defaults, QObject* parent = nullptr);

    bool isActive() const { return isActive_; }
    KeepAwakeDuration duration() const { return duration_; }
    KeepAwakeMode mode() const { return mode_; }

    void deactivate();

Q_SIGNALS:
    void isActiveChanged(bool);

private:
    UserDefaults& defaults_;
    bool isActive_ = false;
    KeepAwakeDuration duration_;
    KeepAwakeMode mode_;
};
