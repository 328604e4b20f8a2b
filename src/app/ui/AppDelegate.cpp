/*
 * Turns application events into calls on the platform and the main window. Launch and the Dock
 * check are queued to the event loop, while the quit and reopen questions are answered at once.
 * The quit answer and the Dock check both read shouldStayAlive, which launch replaces.
 */
#include "app/ui/AppDelegate.h"

#include "app/ui/AppServices.h"
#include "app/ui/MainWindowController.h"
#include "platform/ApplicationPlatform.h"

#include <QTimer>

AppDelegate::AppDelegate(ApplicationPlatform& application, std::function<AppServices&()> container,
                         QObject* parent)
    : QObject(parent), application_(application), container_(std::move(container)) {}

void AppDelegate::applicationDidFinishLaunching() {
    QTimer::singleShot(0, this, &AppDelegate::launchTask);
}

void AppDelegate::launchTask() {
    AppServices& services = container_();
    // Must come before the window is shown: it assigns shouldStayAlive by reference and registers
    // the shared window controller.
    services.launch(shouldStayAlive);
    if (MainWindowController* controller = MainWindowController::shared()) controller->showWindow();
    application_.setActivationPolicy(ActivationPolicy::regular);
    application_.activateIgnoringOtherApps();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return !shouldStayAlive();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) MainWindowController::showMainWindow(application_);
    return true;
}

void AppDelegate::windowWillClose() {
    // Queued so that the window list is read after the close handler has returned.
    QTimer::singleShot(0, this, &AppDelegate::hideFromDockIfNoMainWindow);
}

void AppDelegate::hideFromDockIfNoMainWindow() {
    for (const WindowState& w : application_.windows())
        if (w.visible && w.canBecomeMain) return;
    // Otherwise the last-window rule, asked through the delegate, ends the process.
    if (shouldStayAlive()) application_.setActivationPolicy(ActivationPolicy::accessory);
}
