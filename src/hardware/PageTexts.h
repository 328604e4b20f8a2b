#pragma once
// The texts of the hardware pages' headers and tiles, computed from the held description, the
// camera count, a battery reading and the uptime. Pure functions, so views and tests share them.
#include "core/PageCatalogue.h"
#include "hardware/BatteryInfo.h"
#include "hardware/SystemInfo.h"

#include <QString>

#include <functional>

namespace PageTexts {

// "Up 2:05", "Up 1 day, 2:05", "Up 3 days, 0:10" from whole seconds of uptime.
QString uptimeText(qint64 seconds);
// The operating-system summary and the uptime, joined by " · ".
QString summarySubtitle(const SystemInfo& info, qint64 uptimeSeconds);
// "80% · Charging · 92% max", or the power-source text, or "Power status".
QString batterySubtitle(const BatteryInfo& reading);
QString storageSubtitle(const SystemInfo& info);

// What the header's subtitle needs beyond the description; read only by the pages that use it.
struct SubtitleInputs {
    int cameraCount = 0;
    std::function<BatteryInfo()> batteryReading;
    qint64 uptimeSeconds = 0;
};
QString pageSubtitle(SpecCategory category, const SystemInfo& info, const SubtitleInputs& inputs);

// A count with its noun, with "s" unless the count is exactly 1 ("1 drive", "0 drives").
QString counted(qsizetype n, const char* noun);
// At most 28 user-perceived characters: 27 and "…" when longer.
QString shortened(const QString& text);

// The Summary page's tiles.
QString cpuTileSubtitle(const SystemInfo& info);
QString memoryTileSubtitle(double usedGB);
QString storageTileValue(const SystemInfo& info);
// `fileSystemType` names the root file system; empty leaves it out.
QString storageTileSubtitle(const SystemInfo& info, const QString& fileSystemType);
QString graphicsTileSubtitle(const SystemInfo& info);

}  // namespace PageTexts
