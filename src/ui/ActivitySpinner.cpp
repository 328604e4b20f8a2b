/*
 * Draws and drives the indicator. A looping animation counts from 0 to 8, its value goes through
 * setPhase into phase_, and paintEvent shades the spokes from that. Show and hide events start and
 * stop the animation, so a hidden spinner runs no timer.
 */
#include "ui/ActivitySpinner.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

ActivitySpinner::ActivitySpinner(int side, QWidget* parent)
    : QWidget(parent), side_(side), turn_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    turn_->setStartValue(0);
    // The loop touches 8 itself at its end; the std::min below holds that at spoke 7.
    turn_->setEndValue(spokes);
    turn_->setDuration(turnMs);
    turn_->setLoopCount(-1);
    // Repaints only when the bright spoke moves on: eight a turn, not one a frame.
    connect(turn_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPhase(std::min(v.toInt(), spokes - 1)); });
}

bool ActivitySpinner::isTurning() const { return turn_->state() == QAbstractAnimation::Running; }

void ActivitySpinner::setPhase(int phase) {
    // Wraps values of either sign: 8 gives 0 and -1 gives 7.
    phase = ((phase % spokes) + spokes) % spokes;
    if (phase == phase_) return;
    phase_ = phase;
    update();
}

void ActivitySpinner::showEvent(QShowEvent*) { turn_->start(); }

void ActivitySpinner::hideEvent(QHideEvent*) { turn_->stop(); }

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2 - 0.5;
    const qreal inner = outer * 0.45;
    const qreal stroke = std::max(1.5, side / 8);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokes; ++i) {
        // The bright spoke and a tail fading behind it, clockwise.
        const int behind = (phase_ - i + spokes) % spokes;
        QColor c = Palette::textPrimary();
        // Opacity falls from full at the bright spoke to a quarter at 7 behind.
        c.setAlphaF(float(Palette::textPrimary().alphaF() * (1.0 - 0.75 * behind / (spokes - 1))));
        QPen pen(c, stroke, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Round caps add half a stroke at each end, so the line is shortened by that.
        p.drawLine(dir * (inner + stroke / 2), dir * (outer - stroke / 2));
    }
}
