#pragma once
// Answers the application-level questions: launch, last-window quit, reopen, Dock policy.
#include <QObject>

#include <functional>

class ApplicationPlatform;
class AppServices;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `container` is asked for on first use by the launch task (tests pass their own).
    AppDelegate(ApplicationPlatform& application, std::function<AppServices&()> container,
                QObject* parent = nullptr);

    static bool defaultShouldStayAlive() { return true; }
    // Whether a background feature needs the process without a window.
    std::function<bool()> shouldStayAlive = &AppDelegate::defaultShouldStayAlive;

    // Queues the launch task; returns at once.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Handler of every window's will-close notification; the Dock check runs afterwards.
    void windowWillClose();
    void hideFromDockIfNoMainWindow();

private:
    void launchTask();

    ApplicationPlatform& application_;
    std::function<AppServices&()> container_;
};
