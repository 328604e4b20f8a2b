/*
 * Reads whole seconds from the monotonic clock; 0 on failure.
 */
#include "platform/SystemUptime.h"

#include <time.h>

qint64 systemUptimeSeconds() {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return qint64(ts.tv_sec);
}
