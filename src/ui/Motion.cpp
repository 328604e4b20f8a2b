#include "ui/Motion.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace Motion {

// The closed form of an underdamped spring. With response 0.5 and damping 0.85, omega is about
// 12.57, decay 10.68 and omegaD 6.62 per second. Damping must stay below 1, since at 1 omegaD is
// zero and the division below breaks down.
double spring(double t, double response, double damping) {
    if (t <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 -
           std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
}

double springSettleSeconds(double response, double damping, double tolerance) {
    // The distance from 1 never exceeds the envelope e^(-ζωt)·√(1 + (ζω/ωd)²).
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    // Solves envelope = tolerance for t. For the kit's spring the root is about 1.898, so ln(1.898
    // / 0.001) / 10.68 gives about 0.707 s.
    return std::log(std::hypot(1.0, decay / omegaD) / tolerance) / decay;
}

namespace {
double springDuration() {
    static const double seconds = springSettleSeconds(springResponse, springDamping);
    return seconds;
}
qreal springEasing(qreal progress) {
    // The formula is still up to a thousandth away from 1 when the time is up, so the end is
    // pinned to exactly 1.
    if (progress >= 1) return 1;
    return spring(progress * springDuration(), springResponse, springDamping);
}
}  // namespace

QEasingCurve springCurve() {
    QEasingCurve curve;
    curve.setCustomType(springEasing);
    return curve;
}

// Rounds up, so the run isn't cut shorter than the settling time: 0.7067 s becomes 707 ms.
int springDurationMs() { return int(std::ceil(springDuration() * 1000)); }

QList<QPointF> pointsBetween(const QList<QPointF>& from, const QList<QPointF>& to,
                             double progress) {
    // Progress above 1 also returns the end, which keeps the spring's overshoot out of graphs.
    if (from.isEmpty() || progress >= 1) return to;
    QList<QPointF> out;
    out.reserve(to.size());
    for (qsizetype i = 0; i < to.size(); ++i) {
        // With 2 old points and 3 new ones, the third starts at the second old point. Old points
        // beyond the new count are dropped at once.
        const QPointF start = i < from.size() ? from[i] : from.last();
        out.append(start + (to[i] - start) * progress);
    }
    return out;
}

QEasingCurve easeOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

}  // namespace Motion

namespace {
// Qt's animation clock, ticking only as often as the running transitions need: every 16 ms
// while one wants every frame (a switch, a fade), less often while all of them skip frames
// anyway (graphs, figures), since each tick wakes the whole program.
class PacedClock : public QAnimationDriver {
public:
    static PacedClock& instance() {
        static PacedClock* clock = new PacedClock;
        return *clock;
    }
    void add(int intervalMs) {
        wanted_.insert(std::max(intervalMs, frameMs));
        pace();
    }
    void remove(int intervalMs) {
        const auto it = wanted_.find(std::max(intervalMs, frameMs));
        if (it != wanted_.end()) wanted_.erase(it);
        pace();
    }
    qint64 elapsed() const override { return clock_.isValid() ? clock_.elapsed() : 0; }
    // Animations of others (none of ours running) get every frame.
    int interval() const { return wanted_.empty() ? frameMs : *wanted_.begin(); }

protected:
    void start() override {
        clock_.start();
        timer_.start(interval());
        QAnimationDriver::start();
    }
    void stop() override {
        timer_.stop();
        QAnimationDriver::stop();
    }

private:
    static constexpr int frameMs = 16;
    PacedClock() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
    }
    void pace() {
        if (timer_.isActive() && timer_.interval() != interval()) timer_.start(interval());
    }
    std::multiset<int> wanted_;
    QTimer timer_;
    QElapsedTimer clock_;
};
}  // namespace

void Motion::installPacedClock() { PacedClock::instance().install(); }

int Motion::pacedIntervalMs() { return PacedClock::instance().interval(); }

Transition::Transition(QWidget* owner, int durationMs, const QEasingCurve& curve, bool repaint)
    : QObject(owner), owner_(owner), animation_(new QVariantAnimation(this)), repaint_(repaint) {
    connect(animation_, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State now, QAbstractAnimation::State before) {
                if (now == QAbstractAnimation::Running)
                    pace(frameIntervalMs_);
                else if (before == QAbstractAnimation::Running)
                    pace(-1);
            });
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(curve);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Frames closer together than the frame interval are skipped; the last one never is.
        const int now = animation_->currentTime();
        const bool last = now >= animation_->duration();
        if (!last && lastFrameMs_ >= 0 && now - lastFrameMs_ < frameIntervalMs_) return;
        lastFrameMs_ = now;
        progress_ = last ? animation_->endValue().toDouble() : value.toDouble();
        if (repaint_) owner_->update();
        Q_EMIT stepped();
    });
    owner_->installEventFilter(this);
}

Transition::~Transition() {
    // ~QObject cuts the stateChanged connection before it deletes the running animation.
    pace(-1);
}

void Transition::pace(int intervalMs) {
    if (pacedMs_ >= 0) PacedClock::instance().remove(pacedMs_);
    pacedMs_ = intervalMs;
    if (pacedMs_ >= 0) PacedClock::instance().add(pacedMs_);
}

void Transition::start() {
    // Stopping first lets a run in progress begin again from 0.
    animation_->stop();
    if (!owner_->isVisible()) return finish();
    progress_ = 0;
    // The start is the frame on screen already; the next one is a frame interval on.
    lastFrameMs_ = 0;
    animation_->start();
}

void Transition::startAtFirstFrame() {
    start();
    if (isRunning()) setCurrentTime(frameIntervalMs_);
}

double Transition::firstFrameProgress() const {
    return animation_->easingCurve().valueForProgress(double(frameIntervalMs_) / durationMs());
}

void Transition::finish(bool repaint) {
    // Read before stop(), which ends the running state. A transition already at rest at 1 emits
    // nothing, so callers can't rely on stepped() after every finish().
    const bool was = isRunning() || progress_ != 1;
    animation_->stop();
    progress_ = 1;
    if (was && repaint) {
        if (repaint_) owner_->update();
        Q_EMIT stepped();
    }
}

bool Transition::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_ && event->type() == QEvent::Hide) finish();
    return QObject::eventFilter(watched, event);
}

SwitchMotion::SwitchMotion(QWidget* owner, bool on)
    : QObject(owner),
      transition_(new Transition(owner, Motion::switchDurationMs, Motion::easeOutCurve())),
      from_(on ? 1 : 0),
      to_(on ? 1 : 0) {}

void SwitchMotion::setOn(bool on) {
    const double target = on ? 1 : 0;
    if (target == to_) return;
    // The position has to be read before to_ changes and start() resets the progress. Switched off
    // again at 0.4 of the way on, the knob travels from 0.4 back to 0.
    from_ = position();
    to_ = target;
    transition_->start();
}

double SwitchMotion::position() const { return from_ + (to_ - from_) * transition_->progress(); }

QColor SwitchMotion::trackColor(const QColor& off, const QColor& on) const {
    const double t = position();
    auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(off.redF(), on.redF()), mix(off.greenF(), on.greenF()),
                            mix(off.blueF(), on.blueF()), mix(off.alphaF(), on.alphaF()));
}

CountingValue::CountingValue(QWidget* owner, std::function<void(double)> show, double resolution,
                             bool relative)
    : QObject(owner),
      show_(std::move(show)),
      resolution_(resolution),
      relative_(relative),
      transition_(new Transition(owner, Motion::springDurationMs(), Motion::springCurve(), false)),
      from_(std::nan("")),
      to_(std::nan("")),
      shown_(std::nan("")) {
    transition_->setFrameInterval(frameIntervalMs);
    connect(transition_, &Transition::stepped, this, &CountingValue::step);
}

void CountingValue::setTarget(double value) {
    if (value == to_ || (std::isnan(value) && std::isnan(to_))) return;
    from_ = shown_;
    to_ = value;
    // The first figure, or one that isn't a number, has nothing to count from or to; nor has
    // one whose first step would end the count already, so that no animation starts for it.
    if (std::isfinite(from_) && std::isfinite(to_) &&
        !arrived(wayAt(transition_->firstFrameProgress()))) {
        transition_->startAtFirstFrame();
        if (transition_->isRunning()) return;  // its first step has shown the figure
    } else {
        transition_->finish(false);
    }
    step();
}

double CountingValue::wayAt(double progress) const {
    const double v = from_ + (to_ - from_) * progress;
    return std::clamp(v, std::min(from_, to_), std::max(from_, to_));
}

bool CountingValue::arrived(double v) const {
    // At the new value (the spring's overshoot is not shown, so every frame after would show
    // it again), within half a unit of it, or reading as it already (every frame left lies
    // between the two, so it would show the same text).
    const double unit = relative_ ? resolution_ * std::abs(to_) : resolution_;
    return v == to_ || std::abs(to_ - v) < unit / 2 ||
           (unit > 0 && std::llround(v / unit) == std::llround(to_ / unit));
}

void CountingValue::step() {
    double v = to_;
    if (transition_->isRunning()) {
        v = wayAt(transition_->progress());
        if (arrived(v)) {
            transition_->finish(false);
            v = to_;
        }
    }
    shown_ = v;
    show_(v);
}

GrowthMotion::GrowthMotion(QWidget* graph)
    : QObject(graph),
      transition_(new Transition(graph, Motion::springDurationMs(), Motion::springCurve())) {
    transition_->setFrameInterval(graphFrameIntervalMs);
}

void GrowthMotion::countChanged(qsizetype before, qsizetype after) {
    // Nothing to slide from while the graph was still waiting for two samples.
    if (before == after) return;
    if (before < 2 || after < 2) return transition_->finish();
    transition_->startAtFirstFrame();
}

QList<QPointF> GrowthMotion::current(const QList<QPointF>& before, const QList<QPointF>& now) {
    const double p = transition_->progress();
    // The longest way a point still has to go, in pixels: under half a pixel, the run is over.
    double farthest = 0;
    // Measures whole paths, not what is left of them; multiplying by 1 - p below gives the rest. A
    // longest path of 40 px at progress 0.99 leaves 0.4 px, so the run ends. At rest p is 1, and
    // the same test returns the new points.
    for (qsizetype i = 0; i < now.size() && !before.isEmpty(); ++i) {
        const QPointF start = i < before.size() ? before[i] : before.last();
        farthest = std::max(farthest, QLineF(start, now[i]).length());
    }
    if (p > 0 && std::abs(1 - p) * farthest < 0.5) {
        transition_->finish(false);  // this frame already draws the end
        return now;
    }
    return Motion::pointsBetween(before, now, p);
}

namespace {
// A child of the host that paints the old picture with falling opacity over the host's live
// content.
class FadeOverlay : public QWidget {
public:
    FadeOverlay(QWidget* host, const QRect& rect, const QPixmap& before)
        : QWidget(host),
          before_(before),
          transition_(new Transition(this, Motion::springDurationMs(), Motion::springCurve())) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(rect);
        // Gone at the end of the run, or when hidden (which ends the run at once).
        connect(transition_, &Transition::stepped, this, [this] {
            // The spring first passes 1 after about 0.39 s, so the overlay normally goes then,
            // before the 0.707 s are over. Further steps may call deleteLater() again, which is
            // harmless.
            if (transition_->progress() >= 1) deleteLater();
        });
        // The overlay must be shown before start(), because a transition whose owner is hidden
        // jumps straight to its end.
        show();
        raise();
        transition_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Overshoot would make the opacity slightly negative, hence the clamp.
        p.setOpacity(std::clamp(1 - transition_->progress(), 0.0, 1.0));
        p.drawPixmap(0, 0, before_);
    }

private:
    QPixmap before_;
    Transition* transition_;
};
}  // namespace

QWidget* Motion::crossFade(QWidget* target) {
    if (!target || !target->isVisible() || target->size().isEmpty()) return nullptr;
    // A fade already running on the target ends at once: the new one starts from what shows.
    for (QObject* child : target->children())
        if (auto* old = dynamic_cast<FadeOverlay*>(child)) delete old;
    return new FadeOverlay(target, target->rect(), target->grab());
}

QWidget* Motion::fadeOut(QWidget* host, const QRect& rect, const QPixmap& before) {
    if (!host || !host->isVisible() || rect.isEmpty() || before.isNull()) return nullptr;
    return new FadeOverlay(host, rect, before);
}
