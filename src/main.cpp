// Pellmont: a desktop system monitor.
#include "app/ui/AppDelegate.h"
#include "app/ui/AppServices.h"
#include "ui/DarkLook.h"
#include "app/ui/SingleInstanceGuard.h"
#include "core/BundleInfo.h"
#include "core/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/LinuxPowerTool.h"
#include "platform/linux/LogindWakeNotifier.h"
#include "platform/ui/QtApplicationPlatform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pellmont"));
    QApplication::setApplicationName(QStringLiteral("Pellmont"));
    // Ties the windows to the installed desktop entry (Wayland app id, task switcher icon).
    QGuiApplication::setDesktopFileName(BundleInfo::desktopId());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pellmont.svg")));
    applyDarkLook(app);

    SingleInstanceGuard guard(Paths::instanceSocketPath());
    if (guard.notifyRunningInstance()) return 0;

    QtApplicationPlatform application;
    LogindWakeNotifier wakeNotifier;
    LinuxPowerTool powerTool(QDBusConnection::systemBus(), QStringLiteral("/"), &wakeNotifier);
    DBusPowerAssertions powerAssertions(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    AppServices::setSharedPlatform({&UserDefaults::standard(), &application, &powerTool, &powerAssertions});

    AppDelegate delegate(application, [] () -> AppServices& { return AppServices::shared(); });
    application.onWindowWillClose = [&delegate] { delegate.windowWillClose(); };
    application.shouldTerminateAfterLastWindowClosed = [&delegate] {
        return delegate.applicationShouldTerminateAfterLastWindowClosed();
    };
    guard.listen([&delegate, &application] {
        bool visible = false;
        for (const WindowState& w : application.windows()) visible = visible || w.visible;
        delegate.applicationShouldHandleReopen(visible);
    });

    delegate.applicationDidFinishLaunching();
    return app.exec();
}
