#pragma once
// The popover's figures as plain values: texts, graph and bar geometry, the volume slider, the
// wake time's half-day switch and where the panel goes on screen.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>

#include <optional>

struct BatteryInfo;

// "%.0f%%": 37.4 gives "37%". A non-finite value gives "—".
QString percentText(double percent);
// "User 12% · System 3%".
QString cpuDetailText(double user, double system);
// "8.1 GB used · 7.9 GB free", for memory and disk alike.
QString usedFreeText(double usedGB, double freeGB);
// 45 gives "45m", 65 gives "1:05".
QString durationText(int minutes);
// The battery's detail line: state, cycles and condition joined by " · ".
QString batterySubtitle(const BatteryInfo& battery);
// Whether the battery section is shown: a present battery with a known charge.
bool showsBatterySection(const BatteryInfo& battery);
// "87%": the battery's charge as a whole number.
QString batteryPercentText(int percentage);

// The network graph's scale: the largest download in the history, or with no history the
// larger of the current rate and 1.
double networkPeak(const QVector<double>& downloadHistory, double downloadRate);
QString peakText(double peak);                        // "Peak 1.2 MB/s"
QString rateText(const char* arrow, double bytes);    // "↓ 1.2M/s"
QString sessionText(double download, double upload);  // "Session 1.5 GB / 12 MB"

// A spark graph's points in a w × h box (origin top left), scaled by maxValue when it exceeds 1,
// else by 1. Fewer than two values give no points (the graph shows its waiting text).
QVector<QPointF> sparkGraphPoints(const QVector<double>& values, double maxValue, double w,
                                  double h);
// The filled part of a progress bar w wide: the fraction limited to 0...1.
double progressWidth(double fraction, double w);

// The volume slider in a W × H box.
struct SliderGeometry {
    QRectF track, fill, knob;
};
SliderGeometry sliderGeometry(double value, double W, double H, double trackHeight,
                              double thumbSize);
// The value a press or drag at x sets: 0 at or before the leading edge, 100 past the end.
double sliderValue(double x, double W);
// The row's volume number: halves away from zero, no percent sign (72.5 gives "73").
QString volumeText(double volume);

// The minutes the AM/PM switch shifts the wake time by: 720 to go to PM from a morning hour,
// -720 to go to AM from an afternoon hour, nothing when that half is already selected.
std::optional<int> halfDayShift(bool pm, int wakeHour);

// Where the popover goes: below the anchor when it lies in the upper half of the screen (a
// panel at the top), above it otherwise, centred on it across, and kept within `available`.
QPoint popoverPosition(const QRect& anchor, const QSize& popover, const QRect& available);
// The panel's height: its content's, at most 820 and the room it has.
int popoverHeight(int contentHeight, int availableHeight);
// The room on the anchor's panel side: below it for a top panel, above it for a bottom one.
int popoverRoom(const QRect& anchor, const QRect& available);
