// The status label's and the popover's figures, as tables of cases.
#include "hardware/BatteryInfo.h"
#include "menubar/PopoverFigures.h"
#include "menubar/StatusLabel.h"

#include <QSize>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
// std::nan() is an ordinary function call, so this is const where inf can be constexpr.
const double notANumber = std::nan("");

// Numbers are printed with a full stop under any locale.
class CommaLocale : public ::testing::Test {
protected:
    // German writes 0,5 for 0.5, so a formatter that follows the C locale would print a comma and
    // fail the cases. Where this locale is not installed, setlocale() changes nothing and the
    // cases run under the current one.
    void SetUp() override { std::setlocale(LC_ALL, "de_DE.UTF-8"); }
    // The C locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};
using MenuBarFigures = CommaLocale;

// Lets the expected lines be written as plain {x, y} pairs. y grows downwards, so 0 is the top of
// the graph.
QVector<QPointF> pts(std::initializer_list<std::pair<double, double>> l) {
    QVector<QPointF> v;
    for (auto [x, y] : l) v.append(QPointF(x, y));
    return v;
}
}  // namespace

// 1e20 is beyond a 64-bit integer, so its digits cannot come from an integer cast. NaN and
// infinity become a dash, -0.4 must not print as "-0", and 150 shows that the text is not limited
// to 100.
TEST_F(MenuBarFigures, GaugeFigureRoundsHalvesAwayFromZeroAndNeverCastsNonFinite) {
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {12.5, "13"}, {12.4, "12"}, {99.6, "100"},     {0, "0"},   {-0.4, "0"},
        {-2.5, "-3"}, {150, "150"}, {notANumber, "—"}, {inf, "—"}, {1e20, "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(statItemText(c.in), QString::fromUtf8(c.out)) << c.in;
}

// The arguments are the samples, the width, the height and how many of the last samples to draw.
TEST_F(MenuBarFigures, SparklineSpansTheWidthWithTheLastTenSamples) {
    // A line needs two points, so with no sample or just one the result is a flat line at half
    // height, 14 / 2 = 7.
    EXPECT_EQ(sparklinePoints({}, 26, 14, 10), pts({{0, 7}, {26, 7}}));
    EXPECT_EQ(sparklinePoints({50}, 26, 14, 10), pts({{0, 7}, {26, 7}}));
    // Samples are held to 0 to 100: 150 lands on the top edge and -5 on the bottom one.
    EXPECT_EQ(sparklinePoints({150, -5}, 26, 14, 10), pts({{0, 0}, {26, 14}}));
    // NaN is drawn like 0, so one bad sample cannot spoil the line.
    EXPECT_EQ(sparklinePoints({notANumber, 100}, 26, 14, 10), pts({{0, 14}, {26, 0}}));
    // Asking for no samples gives the same flat line as having none.
    EXPECT_EQ(sparklinePoints({10, 20}, 26, 14, 0), pts({{0, 7}, {26, 7}}));
    QVector<double> sixty;
    // Fifty samples of 100, then ten of 0. With only the last ten used every point lies at the
    // bottom; one sample too many would put the first point at the top.
    for (int i = 0; i < 60; ++i) sixty.append(i < 50 ? 100 : 0);
    const QVector<QPointF> line = sparklinePoints(sixty, 26, 14, 10);
    ASSERT_EQ(line.size(), 10);
    EXPECT_EQ(line.first(), QPointF(0, 14));
    EXPECT_EQ(line.last(), QPointF(26, 14));
    // Ten points have nine gaps between them, so the step is 26 / 9 and not 26 / 10.
    EXPECT_DOUBLE_EQ(line[1].x(), 26.0 / 9);
}

TEST_F(MenuBarFigures, TooltipCarriesTheWholeLabel) {
    StatusLabelValues v;
    v.cpu = 37.4;
    v.memory = 51.5;
    // 1.2 times 1024, shown as 1.2K; the upload of 0 is written as 0B and not left out.
    v.download = 1228.8;
    v.upload = 0;
    EXPECT_EQ(statusTooltip(v), QStringLiteral("C 37 · M 52 · ↓ 1.2K ↑ 0B"));
    v.batteryTime = QStringLiteral("1:23");
    EXPECT_EQ(statusTooltip(v), QStringLiteral("C 37 · M 52 · ↓ 1.2K ↑ 0B · B 1:23"));
    EXPECT_EQ(downloadRateText(1536), QStringLiteral("↓ 1.5K"));
}

TEST_F(MenuBarFigures, BatteryPartOnlyForAPresentBatteryWithAnEstimate) {
    EXPECT_EQ(statusBatteryTime(true, QStringLiteral("1:23")), QStringLiteral("1:23"));
    // An estimate left over from a battery that is no longer present must not be shown.
    EXPECT_EQ(statusBatteryTime(false, QStringLiteral("1:23")), std::nullopt);
    EXPECT_EQ(statusBatteryTime(true, std::nullopt), std::nullopt);

    using E = LabelElement;
    // The battery time brings its own separator along, so the label has four elements without it
    // and six with it.
    EXPECT_EQ(labelElements(false),
              (QVector<E>{E::cpuGauge, E::memoryGauge, E::separator, E::rates}));
    EXPECT_EQ(labelElements(true), (QVector<E>{E::cpuGauge, E::memoryGauge, E::separator, E::rates,
                                               E::separator, E::batteryTime}));
}

TEST_F(MenuBarFigures, LabelLayoutPlacesElementsElevenApartWithoutOverlap) {
    const auto slots = labelLayout(labelElements(true), 6, 22);
    ASSERT_EQ(slots.size(), 6);
    // The gauge starts after a margin of 5 and its parts add up to 58, so it ends at 63 and the
    // next slot begins at 74.
    EXPECT_EQ(slots[0].rect, QRectF(5, 0, 6 + 4 + 26 + 4 + 18, 22));
    for (int i = 1; i < slots.size(); ++i)
        EXPECT_DOUBLE_EQ(slots[i].rect.left(), slots[i - 1].rect.right() + 11) << i;
    // Slot 3 holds the rates. Their width is fixed at 40 and does not depend on a text, as
    // labelLayout() is given none.
    EXPECT_EQ(slots[3].rect.width(), 40);
    // The right margin is 5 as well, the same as the left one.
    EXPECT_DOUBLE_EQ(labelWidth(slots), slots.last().rect.right() + 5);
    EXPECT_LT(labelWidth(labelLayout(labelElements(false), 6, 22)), labelWidth(slots));
}

// Runs normal, out-of-range and non-finite loads through the same checks at several icon sizes,
// since each of them has to give bars that can be drawn.
TEST_F(MenuBarFigures, GaugeIconBarsFillFromTheBottomAndStayInside) {
    const struct {
        int side;
        double cpu, memory;
    } cases[] = {
        {22, 0, 100},   {22, 50, 25},          {64, 100, 0},
        {64, -10, 300}, {22, notANumber, inf}, {16, 33, 66},
    };
    for (const auto& c : cases) {
        const GaugeIconShapes g = gaugeIconShapes(c.side, c.cpu, c.memory);
        const QRectF box(0, 0, c.side, c.side);
        for (const QRectF& r : {g.cpuTrack, g.memoryTrack}) {
            EXPECT_TRUE(box.contains(r)) << c.side;
            EXPECT_GE(r.width(), 5) << c.side;  // readable at panel size
        }
        EXPECT_FALSE(g.cpuTrack.intersects(g.memoryTrack));
        // A fill shares the bottom of its track and changes only its top, and a load of 300 must
        // not push it beyond the track.
        EXPECT_EQ(g.cpuFill.bottom(), g.cpuTrack.bottom());
        EXPECT_EQ(g.memoryFill.bottom(), g.memoryTrack.bottom());
        EXPECT_LE(g.cpuFill.height(), g.cpuTrack.height());
        EXPECT_LE(g.memoryFill.height(), g.memoryTrack.height());
    }
    const GaugeIconShapes half = gaugeIconShapes(64, 50, 100);
    // Half a pixel of tolerance, which allows for a fill rounded to whole pixels.
    EXPECT_NEAR(half.cpuFill.height(), half.cpuTrack.height() / 2, 0.5);
    EXPECT_EQ(half.memoryFill, half.memoryTrack);
    // An unknown load shows an empty bar, not a full one.
    EXPECT_EQ(gaugeIconShapes(22, notANumber, -1).cpuFill.height(), 0);
}

TEST_F(MenuBarFigures, PercentDetailAndDurationTexts) {
    // Minutes below 60 are written with "m" and from 60 on as hours and two-digit minutes: 754 =
    // 12 * 60 + 34 gives 12:34. Percentages and volumes round halves up, so 99.5 already reads
    // 100.
    const struct {
        QString got;
        const char* want;
    } cases[] = {
        {percentText(37.4), "37%"},
        {percentText(99.5), "100%"},
        {percentText(notANumber), "—"},
        {cpuDetailText(12.4, 3.6), "User 12% · System 4%"},
        {usedFreeText(8.125, 7.875), "8.1 GB used · 7.9 GB free"},
        {durationText(0), "0m"},
        {durationText(45), "45m"},
        {durationText(59), "59m"},
        {durationText(60), "1:00"},
        {durationText(65), "1:05"},
        {durationText(754), "12:34"},
        {batteryPercentText(87), "87%"},
        {volumeText(72.5), "73"},
        {volumeText(99.5), "100"},
        {volumeText(0.4), "0"},
        {volumeText(notANumber), "—"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.want));
}

TEST_F(MenuBarFigures, BatterySubtitleStateCyclesAndCondition) {
    // Every case starts from the same present battery at 80 % and changes only the fields it is
    // about, so the table shows just what matters.
    auto reading = [](auto edit) {
        BatteryInfo b;
        b.isPresent = true;
        b.percentage = 80;
        b.designCapacity = 5000;
        b.maxCapacity = 4500;  // 90 %: "Normal"
        edit(b);
        return b;
    };
    // The text is put together in a fixed order: state, time, cycles, condition. A part without a
    // figure is dropped together with its separator.
    const struct {
        BatteryInfo b;
        const char* want;
    } cases[] = {
        {reading([](BatteryInfo& b) {
             b.isCharging = true;
             // 85 minutes are 1:25. The charging time uses the form of durationText(), while the
             // time left on battery is spelled out in hours and minutes.
             b.timeToFullChargeMinutes = 85;
             b.cycleCount = 312;
         }),
         "Charging · Full in 1:25 · 312 cycles · Normal"},
        {reading([](BatteryInfo& b) {
             b.isCharging = true;
             b.timeToFullChargeMinutes = 59;
         }),
         "Charging · Full in 59m · Normal"},
        {reading([](BatteryInfo& b) {
             b.isCharging = true;
             b.timeToFullChargeMinutes = 60;
         }),
         "Charging · Full in 1:00 · Normal"},
        {reading([](BatteryInfo& b) {
             b.isCharging = true;
             // Zero minutes means there is no estimate, so "Full in" is left out instead of
             // reading "Full in 0m".
             b.timeToFullChargeMinutes = 0;
         }),
         "Charging · Normal"},
        {reading([](BatteryInfo& b) {
             b.isCharging = true;
             // With both flags set, charging wins over fully charged.
             b.isFullyCharged = true;
         }),
         "Charging · Normal"},
        {reading([](BatteryInfo& b) {
             b.isFullyCharged = true;
             b.cycleCount = 1;
         }),
         "Fully Charged · 1 cycles · Normal"},
        {reading([](BatteryInfo& b) {
             b.isCharging = false;
             // 200 = 3 * 60 + 20.
             b.timeRemainingMinutes = 200;
         }),
         "On Battery · 3h 20m remaining · Normal"},
        {reading([](BatteryInfo& b) { b.powerSource = QStringLiteral("AC Power"); }),
         "AC Power · Normal"},
        {reading([](BatteryInfo&) {}), "On Battery · Normal"},
    };
    for (const auto& c : cases) EXPECT_EQ(batterySubtitle(c.b), QString::fromUtf8(c.want));

    BatteryInfo none;
    EXPECT_FALSE(showsBatterySection(none));
    // Being present is not enough: the section stays hidden until the percentage is set as well.
    none.isPresent = true;
    EXPECT_FALSE(showsBatterySection(none));
    none.percentage = 3;
    EXPECT_TRUE(showsBatterySection(none));
}

TEST_F(MenuBarFigures, NetworkPeakAndItsTexts) {
    // With no history the second argument is the peak, but never less than 1, so 0.3 gives 1.
    EXPECT_EQ(networkPeak({}, 0.3), 1);
    EXPECT_EQ(networkPeak({}, 2048), 2048);
    // Once there is a history the second argument no longer counts, and the floor of 1 does not
    // apply: three zeros give 0 despite the 5000.
    EXPECT_EQ(networkPeak({0, 0, 0}, 5000), 0);
    EXPECT_EQ(networkPeak({10, 1258291, 4}, 0), 1258291);
    EXPECT_EQ(peakText(1), QStringLiteral("Peak 1 B/s"));
    EXPECT_EQ(peakText(0), QStringLiteral("Peak 0 B/s"));
    // 1258291 / 1048576 is about 1.2.
    EXPECT_EQ(peakText(1258291), QStringLiteral("Peak 1.2 MB/s"));
    EXPECT_EQ(rateText("↓", 1258291), QStringLiteral("↓ 1.2M/s"));
    // 1610612736 is 1.5 times 1024 cubed. A whole number is written without decimals, hence "12
    // MB".
    EXPECT_EQ(sessionText(1610612736.0, 12.0 * 1048576), QStringLiteral("Session 1.5 GB / 12 MB"));
}

TEST_F(MenuBarFigures, SparkGraphScalesByItsMaximumOrOne) {
    // Fewer than two samples give no points at all, unlike sparklinePoints(), which falls back to
    // a flat line.
    EXPECT_TRUE(sparkGraphPoints({}, 100, 300, 38).isEmpty());
    EXPECT_TRUE(sparkGraphPoints({5}, 100, 300, 38).isEmpty());
    EXPECT_EQ(sparkGraphPoints({0, 100}, 100, 300, 38), pts({{0, 38}, {300, 0}}));
    // 50 of a maximum of 100 is half of the height of 38, so y = 19.
    EXPECT_EQ(sparkGraphPoints({50, 50}, 100, 300, 38), pts({{0, 19}, {300, 19}}));
    // A maximum of 0, or one between 0 and 1, scales by 1.
    EXPECT_EQ(sparkGraphPoints({0.5, 2, -1}, 0, 300, 38), pts({{0, 19}, {150, 0}, {300, 38}}));
    // The maximum of 0.5 is raised to 1: 0.5 then lies at half height, and 2 is held at the top
    // edge.
    EXPECT_EQ(sparkGraphPoints({0.5, 2}, 0.5, 300, 38), pts({{0, 19}, {300, 0}}));
}

TEST_F(MenuBarFigures, ProgressAndSliderGeometry) {
    // The fraction is held to 0 to 1 before it is multiplied by the width of 200, and NaN counts
    // as 0.
    const struct { double f, want; } bars[] = {{1.3, 200}, {-0.2, 0}, {0.5, 100}, {notANumber, 0}};
    for (const auto& c : bars) EXPECT_EQ(progressWidth(c.f, 200), c.want) << c.f;

    // Width 104, height 22, track 4 thick, knob 14 across. Both are centred vertically: the track
    // starts at (22 - 4) / 2 = 9 and the knob at (22 - 14) / 2 = 4. At 0 the knob's centre is on
    // the left end, so it begins at -7.
    const SliderGeometry zero = sliderGeometry(0, 104, 22, 4, 14);
    EXPECT_EQ(zero.track, QRectF(0, 9, 104, 4));
    EXPECT_EQ(zero.fill, QRectF(-2, 9, 4, 4));  // still drawn, centred on the leading end
    EXPECT_EQ(zero.knob, QRectF(-7, 4, 14, 14));
    // 150 is held to 100, which puts the knob's centre exactly on the right end of the track.
    const SliderGeometry full = sliderGeometry(150, 104, 22, 4, 14);
    EXPECT_EQ(full.fill, QRectF(0, 9, 104, 4));
    EXPECT_EQ(full.knob.center(), QPointF(104, 11));
    EXPECT_EQ(sliderGeometry(50, 104, 22, 4, 14).knob.center(), QPointF(52, 11));

    // sliderValue() is the way back from a pointer position to a value: 26 / 104 is 25 %. A drag
    // beyond either end stays at 0 or 100.
    const struct {
        double x, want;
    } drags[] = {{0, 0}, {-30, 0}, {52, 50}, {104, 100}, {500, 100}, {26, 25}};
    for (const auto& c : drags) EXPECT_EQ(sliderValue(c.x, 104), c.want) << c.x;
}

// The result is the number of minutes to add, 720 being twelve hours, or nothing when the hour is
// already in the chosen half. Hours 12 to 23 count as pm, so choosing am at 12 moves back to 0 and
// choosing pm at 0 moves on to 12.
TEST_F(MenuBarFigures, HalfDayShiftOnlyWhenTheOtherHalfIsChosen) {
    const struct {
        bool pm;
        int hour;
        std::optional<int> want;
    } cases[] = {
        {true, 7, 720},           {true, 19, std::nullopt},  {false, 12, -720},
        {false, 0, std::nullopt}, {false, 11, std::nullopt}, {true, 12, std::nullopt},
        {true, 0, 720},           {false, 23, -720},
    };
    for (const auto& c : cases)
        EXPECT_EQ(halfDayShift(c.pm, c.hour), c.want) << c.pm << " " << c.hour;
}

TEST_F(MenuBarFigures, PopoverGoesBelowATopPanelAboveABottomOneAndStaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(360, 600);
    // The first anchor has its centre at x = 1012, and 1012 - 360 / 2 = 832. The bottom panel puts
    // the popover's top at 1056 - 600 = 456. At the right edge x is limited to 1920 - 360 = 1560,
    // and at the left edge 12 - 180 would be negative, so it becomes 0.
    const struct {
        QRect anchor;
        QPoint want;
    } cases[] = {
        {QRect(1000, 0, 24, 24), QPoint(832, 24)},      // top panel: below, centred
        {QRect(1000, 1056, 24, 24), QPoint(832, 456)},  // bottom panel: above
        {QRect(1896, 0, 24, 24), QPoint(1560, 24)},     // right edge: kept on screen
        {QRect(0, 1056, 24, 24), QPoint(0, 456)},       // left edge
        {QRect(700, 300, 1, 1), QPoint(520, 301)},      // a pointer anchor
    };
    for (const auto& c : cases)
        EXPECT_EQ(popoverPosition(c.anchor, size, screen), c.want) << c.anchor.x();
    // Taller than the screen: pinned to its top.
    EXPECT_EQ(popoverPosition(QRect(10, 1056, 24, 24), QSize(360, 2000), screen).y(), 0);

    // The smallest of three limits wins: the height the content wants, the room there is, and 820.
    EXPECT_EQ(popoverHeight(500, 1000), 500);
    EXPECT_EQ(popoverHeight(1500, 1000), 820);
    EXPECT_EQ(popoverHeight(1500, 700), 700);
    // The room is on the panel's side of the anchor: the panel never covers its item.
    EXPECT_EQ(popoverRoom(QRect(1000, 0, 24, 24), screen), 1056);
    // For a panel at the bottom the room is what lies above the anchor, 1056 pixels.
    EXPECT_EQ(popoverRoom(QRect(1000, 1056, 24, 24), screen), 1056);
    // Below the pointer there are 1080 - 301 = 779 pixels, and that is the side popoverPosition()
    // uses for this anchor.
    EXPECT_EQ(popoverRoom(QRect(700, 300, 1, 1), screen), 779);
}
