#include "menubar/ui/PopoverControls.h"

#include "support/AnimationClock.h"
#include "support/Pixels.h"
#include "ui/Motion.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The knob (18 px, inset 2) slides from x = 2 to x = 18 and the track turns from the track
// colour to green, along the ease-out over 0.18 s; a hidden switch shows the end at once.
TEST(PopoverSwitch, KnobAndTrackMoveWithTheEaseOut) {
    AnimationClock clock;
    PopoverSwitch sw;
    sw.show();
    const QEasingCurve ease = Motion::easeOutCurve();
    const auto frame = [&] { return sw.grab().toImage(); };
    const double offCentre = 2 + 8.5, onCentre = 18 + 8.5;
    EXPECT_NEAR(Pixels::whiteCentreX(frame()), offCentre, 1);

    sw.setOn(true);
    int at = 0;
    for (const int t : {0, 45, 90, 135, 180, 240}) {
        SCOPED_TRACE(t);
        clock.advance(t - at);
        at = t;
        const double expected =
            offCentre + (onCentre - offCentre) * ease.valueForProgress(std::min(t, 180) / 180.0);
        const QImage image = frame();
        EXPECT_NEAR(Pixels::whiteCentreX(image), expected, 1);
        // Behind the knob's start, the track: neither colour while it moves.
        const QColor track = image.pixelColor(30, 11);
        const bool between = !Pixels::near(track, PopoverPalette::green()) && track.green() > 0;
        if (t > 0 && t < 120) {
            EXPECT_TRUE(between) << track.name().toStdString();
        }
    }
    EXPECT_TRUE(Pixels::near(frame().pixelColor(4, 11), PopoverPalette::green()));

    // Turned off half-way through turning on: it goes back from where it is.
    sw.setOn(false);
    clock.advance(90);
    sw.setOn(true);
    const double from = Pixels::whiteCentreX(frame());
    EXPECT_GT(from, offCentre + 1);
    EXPECT_LT(from, onCentre - 1);
    clock.advance(200);
    EXPECT_NEAR(Pixels::whiteCentreX(frame()), onCentre, 1);

    sw.hide();
    sw.setOn(false);
    EXPECT_NEAR(Pixels::whiteCentreX(frame()), offCentre, 1);
}

}  // namespace
