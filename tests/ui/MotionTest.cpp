#include "support/AnimationClock.h"
#include "ui/Motion.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// The spring's own equation, x'' = −ω²(x − 1) − 2ζωx', integrated with small RK4 steps.
double integrate(double until, double response, double damping) {
    // The response is the period of the undamped spring: 0.5 s gives about 12.57 rad/s.
    const double omega = 2 * std::numbers::pi / response;
    double x = 0, v = 0;
    const double h = 1e-4;
    auto accel = [&](double px, double pv) {
        return -omega * omega * (px - 1) - 2 * damping * omega * pv;
    };
    // The half-step margin absorbs the rounding error that builds up in t, so 0.01 s takes 100
    // steps and not 101.
    for (double t = 0; t < until - h / 2; t += h) {
        const double k1x = v, k1v = accel(x, v);
        // Position and velocity advance together: the slope of x at each stage is the velocity
        // estimated for that stage.
        const double k2x = v + h / 2 * k1v, k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = accel(x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return x;
}

TEST(Spring, FollowsTheDampedSpringEquation) {
    // All three have a damping below 1, so each overshoots its target.
    const struct { double response, damping; } springs[] = {{0.5, 0.85}, {0.3, 0.5}, {1.0, 0.95}};
    for (const auto& s : springs) {
        SCOPED_TRACE(testing::Message() << s.response << " / " << s.damping);
        EXPECT_EQ(Motion::spring(0, s.response, s.damping), 0);
        EXPECT_EQ(Motion::spring(-1, s.response, s.damping), 0);
        for (double t : {0.01, 0.05, 0.1, 0.2, 0.35, 0.5, 0.8, 1.5}) {
            EXPECT_NEAR(Motion::spring(t, s.response, s.damping),
                        integrate(t, s.response, s.damping), 1e-6)
                << t;
        }
        // It starts at rest: the first millisecond moves it by almost nothing.
        EXPECT_LT(Motion::spring(0.001, s.response, s.damping), 1e-3);
    }
}

TEST(Spring, TheKitsSpringOvershootsSlightlyAndSettles) {
    const double r = Motion::springResponse, d = Motion::springDamping;
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(d, 0.85);
    double peak = 0;
    for (double t = 0; t < 3; t += 0.0005) peak = std::max(peak, Motion::spring(t, r, d));
    // The first peak of an underdamped spring is 1 + exp(−ζπ/√(1 − ζ²)): for 0.85 that is
    // exp(−5.07), so about 1.0063, reached near 0.47 s.
    EXPECT_NEAR(peak, 1 + std::exp(-d * std::numbers::pi / std::sqrt(1 - d * d)), 1e-5);
    const double settle = Motion::springSettleSeconds(r, d);
    EXPECT_GT(settle, 0.3);
    EXPECT_LT(settle, 1.5);
    // An assertion, so the first bad sample ends the test instead of thousands being reported.
    for (double t = settle; t < 5; t += 0.001) ASSERT_NEAR(Motion::spring(t, r, d), 1, 1e-3) << t;
    // Not long past what is needed: shortly before, it is still visibly away from 1.
    double worst = 0;
    for (double t = settle / 2; t < settle; t += 0.001)
        worst = std::max(worst, std::abs(Motion::spring(t, r, d) - 1));
    EXPECT_GT(worst, 1e-3);
}

TEST(Spring, TheEasingCurveIsTheSpringOverItsDuration) {
    const QEasingCurve curve = Motion::springCurve();
    const double seconds = Motion::springDurationMs() / 1000.0;
    EXPECT_NEAR(seconds, Motion::springSettleSeconds(Motion::springResponse, Motion::springDamping),
                0.001);
    EXPECT_EQ(curve.valueForProgress(0), 0);
    // The end is pinned to exactly 1, although the spring itself is then only within 1e-3 of it.
    EXPECT_EQ(curve.valueForProgress(1), 1);
    for (double p = 0.05; p < 1; p += 0.05) {
        EXPECT_NEAR(curve.valueForProgress(p), Motion::spring(p * seconds, 0.5, 0.85), 2e-3) << p;
    }
}

// Ease-out as the cubic Bézier from (0,0) through (0,0) and (0.58,1) to (1,1).
TEST(EaseOut, IsTheStandardEaseOutBezier) {
    const QEasingCurve curve = Motion::easeOutCurve();
    EXPECT_EQ(Motion::switchDurationMs, 180);
    for (double s = 0.05; s < 1; s += 0.05) {
        // Here s is the curve's parameter, not the progress; the first control point is (0,0) and
        // adds nothing. At s = 0.5, x = 0.2175 + 0.125 = 0.3425 and y = 0.5.
        const double x = 3 * (1 - s) * s * s * 0.58 + s * s * s;
        const double y = 3 * (1 - s) * s * s + s * s * s;
        EXPECT_NEAR(curve.valueForProgress(x), y, 2e-3) << x;
    }
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
}

TEST(Transition, RunsOnlyWhileItsWidgetIsVisible) {
    QWidget owner;
    Transition t(&owner, Motion::springDurationMs(), Motion::springCurve());
    EXPECT_EQ(t.progress(), 1);
    t.start();  // hidden: at the end at once
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.progress(), 1);

    owner.show();
    t.start();
    EXPECT_TRUE(t.isRunning());
    EXPECT_EQ(t.progress(), 0);
    // Moving the time by hand keeps the check free of the real clock.
    t.setCurrentTime(t.durationMs() / 4);
    EXPECT_NEAR(t.progress(), Motion::springCurve().valueForProgress(0.25), 1e-2);
    owner.hide();
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.progress(), 1);
}

// A transition cut short (its widget or the transition itself deleted while it runs) must not
// leave the paced clock ticking every frame for whatever runs after it.
TEST(PacedClock, TicksOnlyAsOftenAsTheRunningTransitionsNeedAfterOnesCutShort) {
    AnimationClock clock;
    QWidget window;
    window.resize(300, 200);
    window.show();
    const auto easeOut = Motion::easeOutCurve();
    const struct {
        const char* what;
        std::function<void()> cutShort;
    } cases[] = {
        {"a fade replaced by the next one",
         [&] {
             Motion::crossFade(&window);
             clock.advance(50);
             Motion::crossFade(&window);
         }},
        {"a transition deleted while it runs",
         [&] {
             auto* t = new Transition(&window, 1000, easeOut);
             t->start();
             clock.advance(50);
             delete t;
         }},
        {"a widget deleted while its transition runs",
         [&] {
             auto* w = new QWidget(&window);
             w->show();
             (new Transition(w, 1000, easeOut))->start();
             clock.advance(50);
             delete w;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.cutShort();
        clock.advance(Motion::springDurationMs() + 1000);  // whatever still ran is over

        // A graph's slide, on a clock that steps as the paced clock would tick.
        Transition graph(&window, Motion::springDurationMs(), Motion::springCurve());
        graph.setFrameInterval(GrowthMotion::graphFrameIntervalMs);
        graph.start();
        int ticks = 0;
        while (graph.isRunning() && ticks < 1000) {
            clock.advance(Motion::pacedIntervalMs());
            ++ticks;
        }
        EXPECT_EQ(ticks, int(std::ceil(double(Motion::springDurationMs()) /
                                       GrowthMotion::graphFrameIntervalMs)));
    }
}

// A count costs one frame per new text: its first step comes with the new value itself, each
// later frame shows a text the one before did not, and once the figure reads as the new value
// the count is over.
TEST(CountingValue, EveryFrameAfterTheFirstShowsANewTextUntilTheNewValue) {
    AnimationClock clock;
    QWidget owner;
    owner.show();
    QStringList texts;
    double last = 0;
    CountingValue figure(
        &owner,
        [&](double v) {
            last = v;
            texts.append(QString::asprintf("%.0f", v));
        },
        1);
    const double spring100 = Motion::springCurve().valueForProgress(
        double(CountingValue::frameIntervalMs) / Motion::springDurationMs());
    const struct {
        double from, to;
    } counts[] = {{37.2, 38.4}, {37.2, 37.9}, {0, 80}, {80, 79}, {8.25, 20.12}, {31.96, 20.07}};
    for (const auto& c : counts) {
        SCOPED_TRACE(QString::asprintf("%g to %g", c.from, c.to).toStdString());
        figure.setTarget(c.from);
        clock.advance(Motion::springDurationMs());
        texts.clear();
        figure.setTarget(c.to);
        ASSERT_EQ(texts.size(), 1);  // at once: a frame interval along, or the end already
        if (last != c.to) {
            EXPECT_NEAR(last, c.from + (c.to - c.from) * spring100, 1e-9);
        }
        for (int t = 0; t < Motion::springDurationMs() + 100; t += 10) clock.advance(10);
        EXPECT_EQ(last, c.to);
        for (qsizetype i = 1; i < texts.size(); ++i)
            EXPECT_NE(texts[i], texts[i - 1]) << "frame " << i << " of " << texts.join(' ').toStdString();
    }
}

// Each tick wakes the whole program: a figure and a graph set off by one sample step together,
// the graph on every other frame of the count, rather than on ticks of their own.
TEST(GrowthMotion, AGraphSetOffWithACountStepsOnTheCountsFrames) {
    AnimationClock clock;
    QWidget window;
    window.resize(200, 100);
    auto* graph = new QWidget(&window);
    graph->resize(200, 100);
    window.show();
    QList<int> countFrames, graphFrames;
    int now = 0;
    CountingValue figure(&window, [&](double) { countFrames.append(now); }, 1);
    GrowthMotion growth(graph);
    figure.setTarget(0);
    clock.advance(Motion::springDurationMs());
    countFrames.clear();

    const QList<QPointF> before{{0, 100}, {200, 0}};
    const QList<QPointF> after{{0, 100}, {100, 0}, {200, 100}};
    figure.setTarget(80);  // a sample: the figure and the graph change at once
    growth.countChanged(before.size(), after.size());
    QList<QPointF> drawn = growth.current(before, after);
    graphFrames.append(now);
    while (now < Motion::springDurationMs() + 200) {
        clock.advance(10);
        now += 10;
        const QList<QPointF> frame = growth.current(before, after);
        if (frame != drawn) graphFrames.append(now);
        drawn = frame;
    }
    ASSERT_GE(graphFrames.size(), 2);
    ASSERT_GE(countFrames.size(), 3);
    for (int at : graphFrames) {
        if (at > countFrames.last()) break;  // the count is over: the graph ticks alone
        // Within one step of the stepped clock: the paced clock ticks a count frame apart.
        const bool shared = std::any_of(countFrames.begin(), countFrames.end(),
                                        [at](int c) { return std::abs(c - at) <= 10; });
        EXPECT_TRUE(shared)
            << "graph frame at " << at << " ms; count frames at "
            << QStringList([&] {
                   QStringList t;
                   for (int c : countFrames) t << QString::number(c);
                   return t;
               }()).join(' ').toStdString();
    }
}

TEST(PointsBetween, OldPointsSlideAndNewOnesGrowOutOfTheLast) {
    const QList<QPointF> from{{0, 10}, {100, 20}};
    const QList<QPointF> to{{0, 10}, {50, 30}, {100, 40}};
    // At 0.5 the second point is halfway from (100,20) to (50,30), so (75,25). The third has no
    // old partner and starts from the last old point: halfway from (100,20) to (100,40) is
    // (100,30). Progress past 1 stays at the target.
    const struct {
        double progress;
        QList<QPointF> expected;
    } cases[] = {
        {0, {{0, 10}, {100, 20}, {100, 20}}},
        {0.5, {{0, 10}, {75, 25}, {100, 30}}},
        {1, to},
        {1.2, to},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        const QList<QPointF> got = Motion::pointsBetween(from, to, c.progress);
        ASSERT_EQ(got.size(), c.expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.expected[i].x(), 1e-9);
            EXPECT_NEAR(got[i].y(), c.expected[i].y(), 1e-9);
        }
    }
    // With no old points there is nothing to grow out of, so the target appears at once.
    EXPECT_EQ(Motion::pointsBetween({}, to, 0.3), to);
}

}  // namespace
