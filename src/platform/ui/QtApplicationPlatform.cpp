#include "platform/ui/QtApplicationPlatform.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

QtApplicationPlatform::QtApplicationPlatform(QObject* parent) : QObject(parent) {
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        // Deferred like the platform's own rule, so the close has fully happened.
        QTimer::singleShot(0, this, [this] {
            for (const WindowState& w : windows())
                if (w.visible) return;
            if (shouldTerminateAfterLastWindowClosed && shouldTerminateAfterLastWindowClosed())
                terminate();
        });
    });
}

void QtApplicationPlatform::setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }

void QtApplicationPlatform::activateIgnoringOtherApps() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qobject_cast<QMainWindow*>(w)) {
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
        const bool mainCapable = type == Qt::Window && !w->parentWidget();
        list.push_back({w->isVisible(), mainCapable});
    }
    return list;
}

void QtApplicationPlatform::terminate() { QCoreApplication::quit(); }

bool QtApplicationPlatform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && onWindowWillClose)
        onWindowWillClose();
    return QObject::eventFilter(watched, event);
}
