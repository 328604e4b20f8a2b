/*
 * Reports the application's windows, brings a main window forward and decides when closing the
 * last one ends the process. An application-wide event filter sees each window close, calls
 * onWindowWillClose at once and queues checkLastWindowClosed(), which asks
 * shouldTerminateAfterLastWindowClosed only if windows() lists nothing visible. A QApplication
 * must exist before the constructor runs.
 */
#include "platform/ui/QtApplicationPlatform.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

QtApplicationPlatform::QtApplicationPlatform(QObject* parent) : QObject(parent) {
    // Qt would otherwise quit by itself, without asking shouldTerminateAfterLastWindowClosed.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
}

void QtApplicationPlatform::checkLastWindowClosed() {
    for (const WindowState& w : windows())
        if (w.visible) return;
    if (shouldTerminateAfterLastWindowClosed && shouldTerminateAfterLastWindowClosed()) terminate();
}

void QtApplicationPlatform::setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }

void QtApplicationPlatform::activateIgnoringOtherApps() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qobject_cast<QMainWindow*>(w)) {
            // A minimised window counts as shown; raising it alone leaves it minimised.
            if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

QVector<WindowState> QtApplicationPlatform::windows() const {
    QVector<WindowState> list;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow()) continue;
        const Qt::WindowType type = w->windowType();
        // Frameless windows (the tray icon's own window, the status strip) never become main.
        const bool mainCapable = type == Qt::Window && !w->parentWidget() &&
                                 !(w->windowFlags() & Qt::FramelessWindowHint);
        list.push_back({w->isVisible(), mainCapable, w->isMinimized()});
    }
    return list;
}

void QtApplicationPlatform::terminate() { QCoreApplication::quit(); }

bool QtApplicationPlatform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        // The window may still refuse the event; it then stays visible, and the queued check finds
        // it and does nothing.
        if (onWindowWillClose) onWindowWillClose();
        // The last-window rule runs once the close has happened, after the delegate's own check.
        QTimer::singleShot(0, this, &QtApplicationPlatform::checkLastWindowClosed);
    }
    // The base returns false, so the close goes on to the window.
    return QObject::eventFilter(watched, event);
}
