#pragma once
// Seconds since boot on the monotonic clock, which leaves time spent suspended out.
#include <QtGlobal>

qint64 systemUptimeSeconds();
