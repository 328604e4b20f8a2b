// Pellmont: a desktop system monitor.
#include "app/ui/AppDelegate.h"
#include "app/ui/AppServices.h"
#include "ui/DarkLook.h"
#include "ui/Motion.h"
#include "app/ui/SingleInstanceGuard.h"
#include "core/BundleInfo.h"
#include "core/Paths.h"
#include "platform/ui/QtApplicationPlatform.h"

#include <QApplication>
#include <QIcon>

#include <sys/resource.h>

namespace {
// The process walks keep each process's /proc files open between walks, so a machine with
// thousands of processes needs more descriptors than the usual soft limit of 1024. Nothing in
// the program uses select(), so the soft limit may rise towards the hard one.
void raiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    const rlim_t wanted =
        files.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(files.rlim_max, 65536);
    if (files.rlim_cur >= wanted) return;
    files.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &files);
}
}  // namespace

int main(int argc, char** argv) {
    raiseDescriptorLimit();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pellmont"));
    QApplication::setApplicationName(QStringLiteral("Pellmont"));
    // Ties the windows to the installed desktop entry (Wayland app id, task switcher icon).
    QGuiApplication::setDesktopFileName(BundleInfo::desktopId());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellmont.svg")));
    applyDarkLook(app);
    Motion::installPacedClock();

    SingleInstanceGuard guard(Paths::instanceSocketPath());
    if (guard.notifyRunningInstance()) return 0;

    QtApplicationPlatform application;
    LinuxPlatform platform(&application);
    AppServices::setSharedPlatform(platform.services());

    AppDelegate delegate(application, []() -> AppServices& { return AppServices::shared(); });
    application.onWindowWillClose = [&delegate] { delegate.windowWillClose(); };
    application.shouldTerminateAfterLastWindowClosed = [&delegate] {
        return delegate.applicationShouldTerminateAfterLastWindowClosed();
    };
    guard.listen([&delegate, &application] {
        // Only a window that can be the main one counts, and not while it is minimised: the
        // tray's and the strip's windows are always shown.
        bool visible = false;
        for (const WindowState& w : application.windows())
            visible = visible || (w.visible && w.canBecomeMain && !w.minimized);
        delegate.applicationShouldHandleReopen(visible);
    });

    delegate.applicationDidFinishLaunching();
    return app.exec();
}
