#pragma once
#include "platform/ApplicationPlatform.h"

#include <QObject>

#include <functional>

// The application platform over QApplication. It also turns Qt's window events into the two
// notifications the delegate hears: a window will close, and the last window has closed.
class QtApplicationPlatform : public QObject, public ApplicationPlatform {
    Q_OBJECT
public:
    explicit QtApplicationPlatform(QObject* parent = nullptr);

    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    void activateIgnoringOtherApps() override;
    QVector<WindowState> windows() const override;
    void terminate() override;

    std::function<void()> onWindowWillClose;
    // Asked once no visible window remains after a close; true ends the process.
    std::function<bool()> shouldTerminateAfterLastWindowClosed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkLastWindowClosed();
    ActivationPolicy policy_ = ActivationPolicy::regular;
};
