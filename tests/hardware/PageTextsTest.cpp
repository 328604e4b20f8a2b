/*
 * Pins the exact wording that the PageTexts functions return for uptime, page subtitles and
 * summary tiles. The tests fill plain SystemInfo, BatteryInfo and SubtitleInputs values by hand,
 * so the expected strings don't depend on the machine running them. Several tests fill one value
 * step by step, and later checks rely on the assignments above them, so moving a line can change
 * which wording applies.
 */
#include "hardware/PageTexts.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace PageTexts;

TEST(PageTexts, uptime) {
    // Leftover seconds are cut, not rounded: 2703 seconds are 45 minutes and 3 seconds and show as
    // 0:45, and 86399 seconds stay at 23:59 instead of becoming a day.
    EXPECT_EQ(uptimeText(45 * 60 + 3), QStringLiteral("Up 0:45"));
    EXPECT_EQ(uptimeText(86400 + 2 * 3600 + 5 * 60), QStringLiteral("Up 1 day, 2:05"));
    EXPECT_EQ(uptimeText(3 * 86400 + 10 * 60), QStringLiteral("Up 3 days, 0:10"));
    EXPECT_EQ(uptimeText(86399), QStringLiteral("Up 23:59"));
}

TEST(PageTexts, countedSubtitles) {
    SystemInfo info;
    info.opticalDrives = {QStringLiteral("a"), QStringLiteral("b")};
    info.peripherals = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                        QStringLiteral("4"), QStringLiteral("5")};
    info.networkInterfaces = {NetworkInterfaceInfo{}};
    // The first member is the camera count, which SystemInfo doesn't supply here. Empty inputs
    // leave it at 0, and zero takes the plural.
    SubtitleInputs one{1, {}, 0};
    EXPECT_EQ(pageSubtitle(SpecCategory::camera, info, one), QStringLiteral("1 camera"));
    EXPECT_EQ(pageSubtitle(SpecCategory::camera, info, {}), QStringLiteral("0 cameras"));
    EXPECT_EQ(pageSubtitle(SpecCategory::network, info, {}), QStringLiteral("1 interface"));
    EXPECT_EQ(pageSubtitle(SpecCategory::opticalDrives, info, {}), QStringLiteral("2 drives"));
    EXPECT_EQ(pageSubtitle(SpecCategory::audio, info, {}), QStringLiteral("0 devices"));
    EXPECT_EQ(pageSubtitle(SpecCategory::peripherals, info, {}), QStringLiteral("5 connected"));
}

TEST(PageTexts, descriptionSubtitlesAndFallbacks) {
    // German formatting would give "15,5 GB". The locale belongs to the whole process, so the end
    // of this test sets "C" again for the tests that run after it.
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // numbers keep their full stop
    SystemInfo info;
    info.memoryGB = 15.5;
    EXPECT_EQ(pageSubtitle(SpecCategory::cpu, info, {}), QStringLiteral("Processor"));
    EXPECT_EQ(pageSubtitle(SpecCategory::graphics, info, {}), QStringLiteral("Graphics hardware"));
    EXPECT_EQ(pageSubtitle(SpecCategory::motherboard, info, {}),
              QStringLiteral("Platform details"));
    EXPECT_EQ(pageSubtitle(SpecCategory::ram, info, {}), QStringLiteral("15.5 GB installed"));
    info.storageTotalGB = 500;
    // A total without a free amount is not enough for the "free of" wording, so the fallback stays
    // until both are set.
    EXPECT_EQ(pageSubtitle(SpecCategory::storage, info, {}), QStringLiteral("Disk usage"));
    info.storageFreeGB = 120;
    EXPECT_EQ(pageSubtitle(SpecCategory::storage, info, {}),
              QStringLiteral("120.0 GB free of 500.0 GB"));
    info.modelIdentifier = QStringLiteral("ThinkPad");
    EXPECT_EQ(pageSubtitle(SpecCategory::motherboard, info, {}), QStringLiteral("ThinkPad"));
    std::setlocale(LC_ALL, "C");
}

TEST(PageTexts, batterySubtitle) {
    BatteryInfo b;
    EXPECT_EQ(batterySubtitle(b), QStringLiteral("Power status"));
    EXPECT_EQ(batterySubtitle(BatteryInfo::acOnly()), QStringLiteral("AC Power"));
    b.isPresent = true;
    b.percentage = 80;
    EXPECT_EQ(batterySubtitle(b), QStringLiteral("80%"));
    b.isCharging = true;
    // 4600 of 5000 gives "92% max". Without capacities that part is left out, as in the plain
    // "80%" above.
    b.designCapacity = 5000;
    b.maxCapacity = 4600;
    EXPECT_EQ(batterySubtitle(b), QStringLiteral("80% \u00B7 Charging \u00B7 92% max"));

    // The page asks for a fresh reading only when it shows the Battery subtitle.
    int reads = 0;
    // The lambda captures by reference, so it counts into the local variable and returns the
    // battery as it stands when called.
    SubtitleInputs inputs{0,
                          [&] {
                              ++reads;
                              return b;
                          },
                          0};
    pageSubtitle(SpecCategory::cpu, SystemInfo{}, inputs);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(pageSubtitle(SpecCategory::battery, SystemInfo{}, inputs), batterySubtitle(b));
    EXPECT_EQ(reads, 1);
}

TEST(PageTexts, summaryTiles) {
    const QString forty = QStringLiteral("Intel(R) Core(TM) i7-10610U CPU @ 1.80G");
    ASSERT_EQ(forty.size(), 39);
    // The limit is 28 characters including the ellipsis: a text of 39 keeps its first 27 and gains
    // one.
    EXPECT_EQ(shortened(forty), forty.left(27) + QStringLiteral("\u2026"));
    const QString exactly28 = QStringLiteral("AMD Ryzen 7 PRO 4750U Radeo");
    // The constant holds 27 characters; the added "n" brings it to the limit of 28, which is still
    // returned whole.
    EXPECT_EQ(shortened(exactly28 + QLatin1Char('n')), exactly28 + QLatin1Char('n'));
    // Characters are user-perceived: a flag of two code points counts once.
    const QString flags =
        QString(28, QLatin1Char('x')).replace(0, 1, QStringLiteral("\U0001F1E9\U0001F1EA"));
    // The flag takes four UTF-16 units, so size() is 31 here, but only 28 characters are perceived
    // and nothing is cut.
    EXPECT_EQ(shortened(flags), flags);

    SystemInfo info;
    info.cpuCores = 10;
    EXPECT_EQ(cpuTileSubtitle(info), QStringLiteral("10 cores"));
    info.cpuFrequencyGHz = 3.2;
    EXPECT_EQ(cpuTileSubtitle(info), QStringLiteral("10 cores \u00B7 3.2 GHz"));
    EXPECT_EQ(memoryTileSubtitle(0), QStringLiteral("Installed memory"));
    // 6.25 is exact in binary, and this tie goes to the even digit, giving 6.2 and not 6.3.
    EXPECT_EQ(memoryTileSubtitle(6.25), QStringLiteral("6.2 GB used"));
    EXPECT_EQ(storageTileValue(info), QStringLiteral("Unknown"));
    // The file system name appears only beside a known total; without one it is dropped.
    EXPECT_EQ(storageTileSubtitle(info, QStringLiteral("ext4")), QStringLiteral("Disk usage"));
    info.storageTotalGB = 500;
    EXPECT_EQ(storageTileSubtitle(info, QStringLiteral("ext4")),
              QStringLiteral("of 500.0 GB \u00B7 ext4"));
    EXPECT_EQ(storageTileSubtitle(info, QString()), QStringLiteral("of 500.0 GB"));
    info.gpus = {QStringLiteral("A")};
    EXPECT_EQ(graphicsTileSubtitle(info), QStringLiteral("Integrated graphics"));
    info.gpus << QStringLiteral("B");
    EXPECT_EQ(graphicsTileSubtitle(info), QStringLiteral("2 GPUs detected"));
}
