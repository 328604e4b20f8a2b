#pragma once
// The timing of the view kit's animations, on Qt's animation framework.
//
//   Springs: live figures, graphs that gain samples, the revealable row and the refresh all move
//   with one spring (response 0.5 s, damping fraction 0.85), as Motion::springCurve() over
//   Motion::springDurationMs().
//   Switches: knob and track with Motion::easeOutCurve() over Motion::switchDurationMs.
//
// A Transition runs only while its widget is visible; a hidden widget shows the end at once.
#include <QColor>
#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantAnimation>

#include <functional>

class QWidget;

namespace Motion {

// Makes Qt's animation clock tick only as often as the running transitions need (the program
// calls it once, after creating the application; without it the clock ticks every frame).
void installPacedClock();
// How often that clock ticks for the transitions running now, in milliseconds.
int pacedIntervalMs();

// A spring released at rest from 0 toward 1: its position after `t` seconds, for the period
// `response` of the undamped spring and a damping fraction (0 < damping < 1: a slight overshoot).
double spring(double t, double response, double damping);
// A moment after which the spring stays within `tolerance` of 1.
double springSettleSeconds(double response, double damping, double tolerance = 1e-3);

constexpr double springResponse = 0.5;
constexpr double springDamping = 0.85;
// The kit's spring as an easing curve: progress p stands for p × springDurationMs().
QEasingCurve springCurve();
int springDurationMs();

// The points of a graph part-way (progress 0 to 1) from `from` to `to`: each point slides from
// its old place, and points that are new grow out of the last old one.
QList<QPointF> pointsBetween(const QList<QPointF>& from, const QList<QPointF>& to, double progress);

// Ease-out: the cubic Bézier (0, 0) (0.58, 1) (1, 1).
QEasingCurve easeOutCurve();
constexpr int switchDurationMs = 180;

}  // namespace Motion

// Eased progress from 0 to 1 for one widget: start() begins a run, progress() reads it, and
// every step repaints the widget. Runs only while the widget is visible: starting a hidden
// widget's transition, or hiding the widget, jumps to the end.
class Transition : public QObject {
    Q_OBJECT
public:
    // `repaint`: whether each step repaints the owner (a user of stepped() may update less often).
    Transition(QWidget* owner, int durationMs, const QEasingCurve& curve, bool repaint = true);
    ~Transition() override;
    void start();
    // `repaint` false: for an owner whose frame in progress already shows the end.
    void finish(bool repaint = true);
    double progress() const { return progress_; }
    bool isRunning() const { return animation_->state() == QAbstractAnimation::Running; }
    int durationMs() const { return animation_->duration(); }
    // Steps the run to `ms` after its start, as the animation clock would.
    void setCurrentTime(int ms) { animation_->setCurrentTime(ms); }
    // At most one step per `ms` (for owners whose every frame is dear); the end always shows.
    void setFrameInterval(int ms) { frameIntervalMs_ = ms; }
    // Starts a run whose first step shows at once, a frame interval along: with the frame that
    // brings the change, rather than on a wake of its own an interval later.
    void startAtFirstFrame();
    // The eased progress that first step shows.
    double firstFrameProgress() const;

Q_SIGNALS:
    void stepped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks the animation clock for ticks every `intervalMs` (-1: none) in place of the last ask.
    void pace(int intervalMs);

    QWidget* owner_;
    QVariantAnimation* animation_;
    double progress_ = 1;
    bool repaint_;
    int frameIntervalMs_ = 0;
    int lastFrameMs_ = -1;
    int pacedMs_ = -1;
};

// An on/off switch's position, 0 (off) to 1 (on), moving with the ease-out over 0.18 s; a
// change part-way through starts from where the knob is.
class SwitchMotion : public QObject {
    Q_OBJECT
public:
    SwitchMotion(QWidget* owner, bool on);
    void setOn(bool on);
    double position() const;
    // The track between its off and on colours at the current position.
    QColor trackColor(const QColor& off, const QColor& on) const;
    // The knob's left edge, between `offX` and `onX`.
    qreal knobX(qreal offX, qreal onX) const { return offX + (onX - offX) * position(); }

private:
    Transition* transition_;
    double from_;
    double to_;
};

// A live figure that counts from the value it shows to each new one along the spring. `show`
// gets every value on the way, never beyond the new value (the spring's overshoot is not
// shown), and the new value itself last. The first value is shown at once.
class CountingValue : public QObject {
    Q_OBJECT
public:
    // A new figure at most this often: enough to be seen counting, few relayouts.
    static constexpr int frameIntervalMs = 100;

    // `resolution`: the smallest change the figure's text shows, as a share of the new value
    // (relative) or in its own units; once the rest of the way is below half of it, or the
    // figure rounds to the new value at it, the count ends, since no text between would differ.
    CountingValue(QWidget* owner, std::function<void(double)> show, double resolution = 0,
                  bool relative = false);
    void setTarget(double value);
    double target() const { return to_; }
    double shown() const { return shown_; }

private:
    void step();
    // The figure `progress` (0 to 1, beyond 1 in the overshoot) of the way, never past either end.
    double wayAt(double progress) const;
    // Whether a figure at `v` ends the count: no frame after it would show another text.
    bool arrived(double v) const;

    std::function<void(double)> show_;
    double resolution_;
    bool relative_;
    Transition* transition_;
    double from_;
    double to_;
    double shown_;
};

// The spring of a graph whose number of samples changes: what it drew slides to the new
// layout. A change that keeps the count (a full history) moves nothing.
class GrowthMotion : public QObject {
    Q_OBJECT
public:
    // A whole graph is dear to redraw: its motion shows at most this often, and it ends once
    // what is left of it is below half a pixel. Two count frames apart, so that a graph and a
    // figure that change with one sample share their ticks.
    static constexpr int graphFrameIntervalMs = 2 * CountingValue::frameIntervalMs;

    explicit GrowthMotion(QWidget* graph);
    void countChanged(qsizetype before, qsizetype after);
    // `now` as it stands part-way from `before`; `now` itself when nothing moves.
    QList<QPointF> current(const QList<QPointF>& before, const QList<QPointF>& now);
    bool isRunning() const { return transition_->isRunning(); }

private:
    Transition* transition_;
};

namespace Motion {
// Fades what `target` shows now out over what it shows next, along the spring: call it just
// before changing the target's content. The overlay (returned; it deletes itself at the end)
// passes the pointer through. Nothing happens for a target that is not visible.
QWidget* crossFade(QWidget* target);
// The same for content that is replaced rather than changed: `before` (a grab of it) fades out
// at `rect` of `host`, over whatever takes its place.
QWidget* fadeOut(QWidget* host, const QRect& rect, const QPixmap& before);
}  // namespace Motion
