/*
 * Remembers the arguments and the count of each call, refused ones too, and returns 0 for the
 * three commands it matches and 1 for the rest.
 */
#include "platform/sim/SimulatedPowerTool.h"

int SimulatedPowerTool::run(const QStringList& arguments) {
    ++runCount_;
    lastArguments_ = arguments;
    if (arguments.size() == 4 && arguments[0] == QLatin1String("repeat") &&
        arguments[1] == QLatin1String("wake")) {
        scheduledWake_ = arguments[3];
        return 0;
    }
    if (arguments == QStringList{QStringLiteral("repeat"), QStringLiteral("cancel")}) {
        scheduledWake_.clear();
        return 0;
    }
    if (arguments == QStringList{QStringLiteral("sleepnow")}) return 0;
    return 1;
}
