#include "power/PowerScheduleService.h"

#include "core/Formatters.h"
#include "platform/PowerTool.h"
#include "platform/UserDefaults.h"

PowerScheduleService::PowerScheduleService(UserDefaults& defaults, PowerTool& tool, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      tool_(tool),
      wakeEnabled_(defaults.boolValue(QStringLiteral("wakeScheduleEnabled"))),
      wakeHour_(static_cast<int>(defaults.integerObject(QStringLiteral("wakeScheduleHour")).value_or(7))),
      wakeMinute_(static_cast<int>(defaults.integerObject(QStringLiteral("wakeScheduleMinute")).value_or(30))) {
    wakeMinute_ = (wakeMinute_ / 15) * 15;
    if (wakeEnabled_) applySchedule();
}

void PowerScheduleService::applySchedule() {
    if (wakeEnabled_) {
        tool_.run({QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRFSU"),
                   formatC("%02d:%02d:00", wakeHour_, wakeMinute_)});
    } else {
        tool_.run({QStringLiteral("repeat"), QStringLiteral("cancel")});
    }
}
