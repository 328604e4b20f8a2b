/*
 * Builds the short texts for page headers and Summary tiles from values the caller hands in,
 * keeping no state between calls. pageSubtitle chooses by page category and passes the longer
 * cases to the helpers above it, while the tile functions below are called on their own. Where an
 * optional reading is absent, a fixed phrase takes its place or its part of the text is dropped
 * together with its dot.
 */
#include "hardware/PageTexts.h"

#include "core/Formatters.h"

#include <QTextBoundaryFinder>

namespace PageTexts {

namespace {
const QString kDot = QStringLiteral(" \u00B7 ");
}

// Hours and minutes come from the minutes left within the current day. For 93,900 s, d is 1 and m
// is 1565; 1565 % 1440 = 125 gives h = 2 and r = 5, so the text is "Up 1 day, 2:05".
QString uptimeText(qint64 t) {
    // A negative uptime counts as zero and reads "Up 0:00".
    if (t < 0) t = 0;
    const qint64 d = t / 86400;
    const qint64 m = t / 60;
    const int h = int((m % 1440) / 60);
    const int r = int(m % 60);
    if (t < 86400) return formatC("Up %d:%02d", h, r);
    return formatC("Up %lld day%s, %d:%02d", static_cast<long long>(d), d == 1 ? "" : "s", h, r);
}

QString summarySubtitle(const SystemInfo& info, qint64 uptimeSeconds) {
    return info.osSummary() + kDot + uptimeText(uptimeSeconds);
}

QString batterySubtitle(const BatteryInfo& b) {
    // The percentage is dereferenced below, so a battery that is present but has none takes the
    // power-source text instead.
    if (b.isPresent && b.percentage) {
        QString text = QString::number(*b.percentage) + QLatin1Char('%');
        if (b.isCharging.value_or(false)) text += kDot + QStringLiteral("Charging");
        if (const auto health = b.healthPercent())
            text += kDot + QString::number(*health) + QStringLiteral("% max");
        return text;
    }
    return b.powerSource.value_or(QStringLiteral("Power status"));
}

QString storageSubtitle(const SystemInfo& info) {
    if (info.storageFreeGB && info.storageTotalGB)
        return formatC("%.1f GB free of %.1f GB", *info.storageFreeGB, *info.storageTotalGB);
    return QStringLiteral("Disk usage");
}

QString counted(qsizetype n, const char* noun) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun) +
           (n == 1 ? QString() : QStringLiteral("s"));
}

QString pageSubtitle(SpecCategory category, const SystemInfo& info, const SubtitleInputs& inputs) {
    switch (category) {
        case SpecCategory::summary:
            return summarySubtitle(info, inputs.uptimeSeconds);
        case SpecCategory::operatingSystem:
            return info.osVersion;
        case SpecCategory::cpu:
            return info.cpuBrand.value_or(QStringLiteral("Processor"));
        case SpecCategory::ram:
            return formatC("%.1f GB installed", info.memoryGB);
        case SpecCategory::battery:
            // Calling an empty std::function throws, so a missing reader gives a default
            // BatteryInfo. The reader runs for this page only.
            return batterySubtitle(inputs.batteryReading ? inputs.batteryReading() : BatteryInfo{});
        case SpecCategory::motherboard:
            return info.marketingName.value_or(
                info.modelIdentifier.value_or(QStringLiteral("Platform details")));
        case SpecCategory::graphics:
            return info.gpus.isEmpty() ? QStringLiteral("Graphics hardware") : info.gpus.first();
        case SpecCategory::storage:
            return storageSubtitle(info);
        case SpecCategory::opticalDrives:
            return counted(info.opticalDrives.size(), "drive");
        case SpecCategory::audio:
            return counted(info.audioDevices.size(), "device");
        case SpecCategory::camera:
            return counted(inputs.cameraCount, "camera");
        case SpecCategory::peripherals:
            return QString::number(info.peripherals.size()) + QStringLiteral(" connected");
        case SpecCategory::network:
            return counted(info.networkInterfaces.size(), "interface");
    }
    // The switch has no default label, so compilers can warn when a new category lacks a case; a
    // value outside the listed ones ends here with an empty text.
    return {};
}

QString shortened(const QString& text) {
    // Count user-perceived characters (grapheme clusters), not code units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // A code-unit offset, as left() expects, even though the loop counts graphemes. It is set by
    // the time the count reaches 29.
    int cut27 = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == 27) cut27 = finder.position();
    }
    // 28 characters still fit and come back unchanged; 29 become 27 plus the ellipsis, 28 in all.
    if (count < 29) return text;
    return text.left(cut27) + QStringLiteral("\u2026");
}

QString cpuTileSubtitle(const SystemInfo& info) {
    QString text =
        QString::number(info.cpuPhysicalCores.value_or(info.cpuCores)) + QStringLiteral(" cores");
    if (info.cpuFrequencyGHz) text += kDot + formatC("%.1f GHz", *info.cpuFrequencyGHz);
    return text;
}

QString memoryTileSubtitle(double usedGB) {
    // Zero or less is taken as having no usage figure.
    return usedGB > 0 ? formatC("%.1f GB used", usedGB) : QStringLiteral("Installed memory");
}

QString storageTileValue(const SystemInfo& info) {
    return info.storageFreeGB ? formatC("%.1f GB free", *info.storageFreeGB)
                              : QStringLiteral("Unknown");
}

QString storageTileSubtitle(const SystemInfo& info, const QString& fileSystemType) {
    if (!info.storageTotalGB) return QStringLiteral("Disk usage");
    QString text = formatC("of %.1f GB", *info.storageTotalGB);
    if (!fileSystemType.isEmpty()) text += kDot + fileSystemType;
    return text;
}

QString graphicsTileSubtitle(const SystemInfo& info) {
    if (info.gpus.size() < 2) return QStringLiteral("Integrated graphics");
    return QString::number(info.gpus.size()) + QStringLiteral(" GPUs detected");
}

}  // namespace PageTexts
