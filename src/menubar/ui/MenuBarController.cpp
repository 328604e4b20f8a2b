#include "menubar/ui/MenuBarController.h"

MenuBarController::MenuBarController(QObject* parent) : QObject(parent) {}

bool MenuBarController::hasAllServices() const {
    return cpu && memory && disk && network && battery && audio && power && keepAwake;
}

void MenuBarController::install() {
    if (installed_ || !hasAllServices()) return;
    installed_ = true;
    Q_EMIT installedChanged(true);
}

void MenuBarController::uninstall() {
    if (!installed_) return;
    installed_ = false;
    Q_EMIT installedChanged(false);
}
