#include "core/AppSettings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/SingleInstanceGuard.h"
#include "platform/ui/QtApplicationPlatform.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <QMainWindow>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

using TestSupport::waitUntil;

void recordingOff(UserDefaults& d) { d.setBool(AppSettings::networkRecordingKey, false); }

struct Launched {
    explicit Launched(const std::function<void(UserDefaults&)>& prepare = {},
                      ApplicationPlatform* application = nullptr)
        : h(prepare, application),
          delegate(application ? *application : h.app, [this]() -> AppServices& { return *h.services; }) {
        delegate.applicationDidFinishLaunching();
        waitUntil([this] { return h.services->hasLaunched(); });
    }
    AppHarness h;
    AppDelegate delegate;
};

TEST(AppDelegate, BeforeLaunchTheProcessStaysAlive) {
    AppHarness h(recordingOff);
    AppDelegate delegate(h.app, [&h]() -> AppServices& { return *h.services; });
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, LaunchTaskShowsTheWindowAndActivates) {
    Launched l;
    ASSERT_NE(MainWindowController::shared(), nullptr);
    EXPECT_TRUE(MainWindowController::shared()->window()->isVisible());
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);
    EXPECT_GE(l.h.app.activations, 1);
}

TEST(AppDelegate, ClosingWithAllFeaturesOffLeavesTheQuitToTheLastWindowRule) {
    Launched l(recordingOff);
    l.h.app.windowList = {};  // nothing visible after the close
    l.delegate.windowWillClose();
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);  // never made an accessory first
    EXPECT_TRUE(l.delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, ClosingWithAFeatureOnKeepsRunningAsAnAccessory) {
    Launched l;  // recording is on by default
    l.h.app.windowList = {{false, true}};
    l.delegate.windowWillClose();
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);  // the check runs after the handler
    ASSERT_TRUE(waitUntil([&] { return l.h.app.policy == ActivationPolicy::accessory; }));
    EXPECT_FALSE(l.delegate.applicationShouldTerminateAfterLastWindowClosed());

    const int activations = l.h.app.activations;
    EXPECT_TRUE(l.delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);
    EXPECT_EQ(l.h.app.activations, activations + 1);
    EXPECT_TRUE(MainWindowController::shared()->window()->isVisible());
}

TEST(AppDelegate, OtherWindowsClosingLeaveTheDockAlone) {
    Launched l;
    // An alert closes; the main window is still visible and can become main.
    l.h.app.windowList = {{false, false}, {true, true}};
    l.delegate.windowWillClose();
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);
    // A visible panel that cannot become main does not count.
    l.h.app.windowList = {{true, false}};
    l.delegate.windowWillClose();
    EXPECT_TRUE(waitUntil([&] { return l.h.app.policy == ActivationPolicy::accessory; }));
}

TEST(AppDelegate, ReopenWithVisibleWindowsDoesNothing) {
    Launched l;
    const int activations = l.h.app.activations;
    l.h.app.policy = ActivationPolicy::accessory;
    EXPECT_TRUE(l.delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(l.h.app.activations, activations);
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::accessory);
}

TEST(MainWindowController, ShowMainWindowBeforeLaunchStillActivates) {
    FakeApplicationPlatform app;
    app.policy = ActivationPolicy::accessory;
    MainWindowController::showMainWindow(app);
    EXPECT_EQ(app.policy, ActivationPolicy::regular);
    EXPECT_EQ(app.activations, 1);
}

// The real Qt platform: closing the real window drives the delegate and the last-window rule.
class CountingPlatform : public QtApplicationPlatform {
public:
    void terminate() override { ++terminations; }
    int terminations = 0;
};

struct RealWindow {
    explicit RealWindow(const std::function<void(UserDefaults&)>& prepare)
        : launched(prepare, &platform) {
        platform.onWindowWillClose = [this] { launched.delegate.windowWillClose(); };
        platform.shouldTerminateAfterLastWindowClosed = [this] {
            return launched.delegate.applicationShouldTerminateAfterLastWindowClosed();
        };
    }
    QMainWindow* window() { return MainWindowController::shared()->window(); }
    CountingPlatform platform;
    Launched launched;
};

TEST(AppDelegate, ClosingTheRealWindowWithFeaturesOffQuits) {
    RealWindow r(recordingOff);
    ASSERT_TRUE(r.window()->isVisible());
    r.window()->close();
    EXPECT_TRUE(waitUntil([&] { return r.platform.terminations == 1; }));
    EXPECT_EQ(r.platform.activationPolicy(), ActivationPolicy::regular);
}

TEST(AppDelegate, ClosingTheRealWindowWithRecordingOnKeepsTheProcessAndASecondLaunchReopens) {
    RealWindow r({});
    SingleInstanceGuard running(QDir::homePath() + QStringLiteral("/instance.sock"));
    ASSERT_TRUE(running.listen([&r] {
        bool visible = false;
        for (const WindowState& w : r.platform.windows()) visible = visible || w.visible;
        r.launched.delegate.applicationShouldHandleReopen(visible);
    }));

    r.window()->close();
    ASSERT_TRUE(waitUntil([&] { return r.platform.activationPolicy() == ActivationPolicy::accessory; }));
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(r.platform.terminations, 0);
    EXPECT_FALSE(r.window()->isVisible());

    SingleInstanceGuard second(QDir::homePath() + QStringLiteral("/instance.sock"));
    EXPECT_TRUE(second.notifyRunningInstance());
    EXPECT_TRUE(waitUntil([&] { return r.window()->isVisible(); }));
    EXPECT_EQ(r.platform.activationPolicy(), ActivationPolicy::regular);
}

TEST(SingleInstanceGuard, NoRunningCopyMeansStartNormally) {
    SingleInstanceGuard guard(QDir::homePath() + QStringLiteral("/nobody.sock"));
    EXPECT_FALSE(guard.notifyRunningInstance());
    EXPECT_TRUE(guard.listen([] {}));
}

}  // namespace
