#include "app/ui/MainWindowController.h"

#include "platform/ApplicationPlatform.h"
#include "platform/UserDefaults.h"

#include <QMainWindow>

namespace {
MainWindowController*& sharedController() {
    static MainWindowController* controller = nullptr;
    return controller;
}
}  // namespace

MainWindowController::MainWindowController(UserDefaults& defaults, ApplicationPlatform& application,
                                           QObject* parent)
    : QObject(parent), defaults_(defaults), application_(application), window_(new QMainWindow) {
    window_->resize(1280, 860);
    configureWindow();
}

MainWindowController::~MainWindowController() { delete window_; }

MainWindowController* MainWindowController::shared() { return sharedController(); }

void MainWindowController::setShared(MainWindowController* controller) {
    MainWindowController*& slot = sharedController();
    if (slot == controller) return;
    delete slot;
    slot = controller;
}

void MainWindowController::showMainWindow(ApplicationPlatform& application) {
    if (MainWindowController* c = shared()) c->showWindow();
    application.setActivationPolicy(ActivationPolicy::regular);
    application.activateIgnoringOtherApps();
}

void MainWindowController::configureWindow() {
    window_->setWindowTitle(QStringLiteral("Pellmont"));
    window_->setMinimumSize(1080, 720);
}

void MainWindowController::setContentView(QWidget* view) { window_->setCentralWidget(view); }

void MainWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}
