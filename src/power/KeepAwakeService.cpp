#include "power/KeepAwakeService.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <array>

namespace {
constexpr std::array<const char*, 4> durationNames{"tenMinutes", "thirtyMinutes", "oneHour", "infinite"};
constexpr std::array<const char*, 3> modeNames{"displayOn", "displayOff", "lidClosed"};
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

KeepAwakeService::KeepAwakeService(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      duration_(keepAwakeDurationFromRaw(defaults.stringObject(QStringLiteral("keepAwakeDuration")).value_or(QString()))
                    .value_or(KeepAwakeDuration::thirtyMinutes)),
      mode_(keepAwakeModeFromRaw(defaults.stringObject(QStringLiteral("keepAwakeMode")).value_or(QString()))
                .value_or(KeepAwakeMode::displayOn)) {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KeepAwakeService::deactivate);
}

void KeepAwakeService::deactivate() {
    if (!isActive_) return;
    isActive_ = false;
    Q_EMIT isActiveChanged(false);
}
