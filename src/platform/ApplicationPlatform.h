#pragma once
// What the application core needs of the desktop: the activation policy (Linux has no Dock, so
// the policy is a recorded state), activation, the window list and termination.
#include <QVector>

enum class ActivationPolicy { regular, accessory };

struct WindowState {
    bool visible = false;  // shown, minimised or not
    bool canBecomeMain = false;
    bool minimized = false;
};

class ApplicationPlatform {
public:
    virtual ~ApplicationPlatform() = default;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application's main window to the front (restored first when it is
    // minimised), ignoring other applications.
    virtual void activateIgnoringOtherApps() = 0;
    // Top-level windows in the application's order.
    virtual QVector<WindowState> windows() const = 0;
    virtual void terminate() = 0;
};
