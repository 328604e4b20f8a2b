// A periodic loop whose work finishes later: the next run waits for `done`.
#include "core/PeriodicLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PeriodicLoopAsync, NextRunWaitsForDoneAndCancelIgnoresLateDone) {
    int runs = 0;
    std::function<void()> pending;
    PeriodicLoop loop(10ms, PeriodicLoop::AsyncWork([&](std::function<void()> done) {
                          ++runs;
                          pending = std::move(done);
                      }));
    loop.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return runs == 1; }));
    TestSupport::spin(60ms);
    EXPECT_EQ(runs, 1);  // no overlap while the first run is under way

    pending();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return runs == 2; }));
    loop.cancel();
    pending();  // completes after the cancel: arms nothing
    TestSupport::spin(60ms);
    EXPECT_EQ(runs, 2);

    loop.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return runs == 3; }));
}
