#pragma once
// Qt's animation clock, stepped by hand: while one exists, every animation in the process moves
// only when the test calls advance(), so a test can look at a frame part-way through without
// waiting on real time.
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

class AnimationClock : public QAnimationDriver {
public:
    AnimationClock() {
        install();
        // Keeps the animation timer running between the animations under test, so it never
        // restarts and re-bases its time on the wall clock.
        keepAlive_.setStartValue(0);
        keepAlive_.setEndValue(1);
        keepAlive_.setDuration(1000);
        keepAlive_.setLoopCount(-1);
        keepAlive_.start();
        advance(0);
    }
    ~AnimationClock() override {
        keepAlive_.stop();
        uninstall();
    }
    void advance(int ms) {
        // Animations started since the last step join the timer (two queued hand-overs) first;
        // only posted events run, so no timer of the code under test fires in between.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::sendPostedEvents();
            QAnimationDriver::advance();
        }
        elapsed_ += ms;
        QAnimationDriver::advance();
        QCoreApplication::sendPostedEvents();
    }
    qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
    QVariantAnimation keepAlive_;
};
