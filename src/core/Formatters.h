#pragma once
// Byte counts as short display texts, the same whatever the user's locale.
#include <QString>

QString formatBytes(double bytes);         // "1.5 KB", "12 MB", "0 B"
QString formatBytesCompact(double bytes);  // "1.5K", "12M", "0B"

// printf-style formatting that always uses a full stop and no digit grouping.
QString formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
