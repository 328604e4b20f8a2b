/*
 * Checks when the delegate quits, stays on as an accessory or reopens its window, and how a second
 * launch reaches the first through SingleInstanceGuard. Most delegate tests use the harness's fake
 * platform, whose window list, policy and activation count are fields that a test sets and reads;
 * two go through the real Qt platform with only terminate replaced. The delegate's check after a
 * close runs later, so waitUntil is used for a change that must come and spin for one that must
 * not. The guard tests work on real socket files in the home and runtime folders.
 */
#include "core/AppSettings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/SingleInstanceGuard.h"
#include "core/Paths.h"
#include "platform/ui/QtApplicationPlatform.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using TestSupport::waitUntil;

// Recording is on by default and alone keeps the process running, so tests of the quitting path
// have to store it as off before the services are built.
void recordingOff(UserDefaults& d) { d.setBool(AppSettings::networkRecordingKey, false); }

// A harness and delegate taken through launch. The delegate's lambda captures this, so the object
// must stay where it was built. Without an application argument the harness's fake platform is
// used.
struct Launched {
    explicit Launched(const std::function<void(UserDefaults&)>& prepare = {},
                      ApplicationPlatform* application = nullptr)
        : h(prepare, application),
          delegate(application ? *application : h.app,
                   [this]() -> AppServices& { return *h.container; }) {
        delegate.applicationDidFinishLaunching();
        // Launch may complete after the call above returns, so the test body starts once the
        // container reports it.
        waitUntil([this] { return h.container->hasLaunched(); });
    }
    // Declared before the delegate, whose constructor uses h.app and whose lambda reads
    // h.container; it is also destroyed after it.
    AppHarness h;
    AppDelegate delegate;
};

TEST(AppDelegate, BeforeLaunchTheProcessStaysAlive) {
    // With recording off, the same question is answered with true after launch, so the false below
    // comes from not having launched yet.
    AppHarness h(recordingOff);
    AppDelegate delegate(h.app, [&h]() -> AppServices& { return *h.container; });
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, LaunchTaskShowsTheWindowAndActivates) {
    Launched l;
    ASSERT_NE(MainWindowController::shared(), nullptr);
    EXPECT_TRUE(MainWindowController::shared()->window()->isVisible());
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);
    // A lower bound, because only the fact that launch activates the application matters, not how
    // often.
    EXPECT_GE(l.h.app.activations, 1);
}

TEST(AppDelegate, ClosingWithAllFeaturesOffLeavesTheQuitToTheLastWindowRule) {
    Launched l(recordingOff);
    l.h.app.windowList = {};  // nothing visible after the close
    l.delegate.windowWillClose();
    // Gives a postponed policy change 20 ms to show itself; checking at once would pass even if
    // one were on its way.
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);  // never made an accessory first
    EXPECT_TRUE(l.delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegate, ClosingWithAFeatureOnKeepsRunningAsAnAccessory) {
    Launched l;  // recording is on by default
    // The first field says whether the window is visible, the second whether it can become main.
    // This is the main window after its close: hidden, but still able to be main.
    l.h.app.windowList = {{false, true}};
    l.delegate.windowWillClose();
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);  // the check runs after the handler
    ASSERT_TRUE(waitUntil([&] { return l.h.app.policy == ActivationPolicy::accessory; }));
    EXPECT_FALSE(l.delegate.applicationShouldTerminateAfterLastWindowClosed());

    // Launch has already activated the application, so reopening is measured against the count
    // taken here.
    const int activations = l.h.app.activations;
    EXPECT_TRUE(l.delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::regular);
    EXPECT_EQ(l.h.app.activations, activations + 1);
    EXPECT_TRUE(MainWindowController::shared()->window()->isVisible());
}

// Only a window that is both visible and able to become main keeps the application in the Dock.
// The first list has one such window, the second has none.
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
    // Set by hand to a value that reopening would change, so the last check can tell "left alone"
    // from "set to regular again".
    l.h.app.policy = ActivationPolicy::accessory;
    EXPECT_TRUE(l.delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(l.h.app.activations, activations);
    EXPECT_EQ(l.h.app.policy, ActivationPolicy::accessory);
}

// There are no services or delegate here: showMainWindow by itself has to make the application
// regular and activate it once.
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
    // Counts and does not call the base class, so the test process outlives the quit it checks.
    void terminate() override { ++terminations; }
    int terminations = 0;
};

// Connects the real platform's close and last-window hooks to the delegate, as a running
// application would have them. The hooks are set after Launched is built, so they first fire on a
// delegate that has finished launching.
struct RealWindow {
    explicit RealWindow(const std::function<void(UserDefaults&)>& prepare)
        : launched(prepare, &platform) {
        platform.onWindowWillClose = [this] { launched.delegate.windowWillClose(); };
        platform.shouldTerminateAfterLastWindowClosed = [this] {
            return launched.delegate.applicationShouldTerminateAfterLastWindowClosed();
        };
    }
    QMainWindow* window() { return MainWindowController::shared()->window(); }
    // Must precede launched, which receives its address during construction and is destroyed
    // first.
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
    // An empty prepare function leaves the defaults, so recording is on and closing must not quit.
    RealWindow r({});
    SingleInstanceGuard running(QDir::homePath() + QStringLiteral("/instance.sock"));
    ASSERT_TRUE(running.listen([&r] {
        bool visible = false;
        // The delegate is told whether any window is visible, since reopening with true does
        // nothing.
        for (const WindowState& w : r.platform.windows()) visible = visible || w.visible;
        r.launched.delegate.applicationShouldHandleReopen(visible);
    }));

    r.window()->close();
    ASSERT_TRUE(
        waitUntil([&] { return r.platform.activationPolicy() == ActivationPolicy::accessory; }));
    // Leaves time for an unwanted quit to arrive before the count is compared with 0.
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(r.platform.terminations, 0);
    EXPECT_FALSE(r.window()->isVisible());

    // Plays the second launch inside the same process: its message is handled by the listener
    // above while waitUntil runs.
    SingleInstanceGuard second(QDir::homePath() + QStringLiteral("/instance.sock"));
    EXPECT_TRUE(second.notifyRunningInstance());
    EXPECT_TRUE(waitUntil([&] { return r.window()->isVisible(); }));
    EXPECT_EQ(r.platform.activationPolicy(), ActivationPolicy::regular);
}

unsigned modeOf(const QString& path) {
    // lstat describes a link itself and not its target. A path that cannot be read gives 0, which
    // matches none of the modes expected here.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(SingleInstanceGuard, ListensInAFolderOfItsOwnAndLeavesTheRuntimeFolderAlone) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // 0750 differs from the 0700 of the guard's own folder, so tightening the shared folder by
    // mistake would show below.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0750), 0);
    const QString path = Paths::instanceSocketPath();
    EXPECT_EQ(path, runtime + "/Pellmont/instance.sock");
    SingleInstanceGuard guard(path);
    ASSERT_TRUE(guard.listen([] {}));
    EXPECT_EQ(modeOf(runtime), 0750u);
    EXPECT_EQ(modeOf(runtime + "/Pellmont"), 0700u);

    // Without a runtime folder the socket goes in the private data folder.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Paths::instanceSocketPath(), Paths::dataDirectory() + "/instance.sock");
    // The environment belongs to the whole process, so a later test in the same run would
    // otherwise find no runtime folder.
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

TEST(SingleInstanceGuard, AFolderItDidNotMakePrivateIsLeftAsItIs) {
    const QString home = QDir::homePath();
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        unsigned mode;
    } cases[] = {
        {"open to others",
         [](const QString& p) {
             // The explicit chmod fixes the mode at 0755 whatever the umask made of mkpath.
             QDir().mkpath(p), ::chmod(QFile::encodeName(p).constData(), 0755);
         },
         0755},
        {"a link to elsewhere", [home](const QString& p) { QFile::link(home, p); }, 0777},
    };
    for (const auto& c : cases) {
        const QString folder = home + "/" + c.name;
        c.make(folder);
        SingleInstanceGuard guard(folder + "/instance.sock");
        // Refusing is not enough: the folder's mode must be unchanged and no socket left in it.
        // For the link, the last check follows it into the home folder.
        EXPECT_FALSE(guard.listen([] {})) << c.name;
        EXPECT_EQ(modeOf(folder), c.mode) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + "/instance.sock")) << c.name;
    }
}

TEST(SingleInstanceGuard, AFailedListenNeverRemovesARunningCopysSocket) {
    const QString path = QDir::homePath() + "/instance.sock";
    int reopened = 0;
    SingleInstanceGuard running(path);
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    SingleInstanceGuard late(path);  // started while the first was coming up
    // The failure must leave the socket file in place; the third guard proves it by still reaching
    // the first one's handler.
    EXPECT_FALSE(late.listen([] {}));
    SingleInstanceGuard third(path);
    EXPECT_TRUE(third.notifyRunningInstance());
    EXPECT_TRUE(waitUntil([&] { return reopened == 1; }));

    // A socket nobody answers on is what a copy that ended left: it is replaced.
    const QString stale = QDir::homePath() + "/stale.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure starts zeroed and one byte less than its size is copied, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, QFile::encodeName(stale).constData(), sizeof addr.sun_path - 1);
    // Binding creates the file, and closing the descriptor does not remove it, which leaves a
    // socket without a listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    SingleInstanceGuard fresh(stale);
    EXPECT_TRUE(fresh.listen([] {}));
    EXPECT_TRUE(SingleInstanceGuard(stale).notifyRunningInstance());
}

TEST(SingleInstanceGuard, NoRunningCopyMeansStartNormally) {
    SingleInstanceGuard guard(QDir::homePath() + QStringLiteral("/nobody.sock"));
    // No socket file means no answer, and asking must not get in the way of listening on that path
    // next.
    EXPECT_FALSE(guard.notifyRunningInstance());
    EXPECT_TRUE(guard.listen([] {}));
}

}  // namespace
