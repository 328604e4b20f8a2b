#include "app/ui/MainWindowController.h"

#include "app/WindowFrame.h"
#include "ui/Backdrops.h"
#include "app/ui/ContentView.h"
#include "platform/ApplicationPlatform.h"
#include "core/UserDefaults.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <cmath>
#include <functional>

namespace {
MainWindowController*& sharedController() {
    static MainWindowController* controller = nullptr;
    return controller;
}

// Draws the window backdrop under the toolbar and the content alike, and reports moves and
// resizes so the frame can be saved. Closing only hides it (no delete-on-close).
class MainWindow : public QMainWindow {
public:
    std::function<void()> onFrameChanged;
    std::function<void()> onClosing;
    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (onPainted) onPainted();
        QPainter p(this);
        paintCachedWindowBackdrop(p, event->rect(), size(), devicePixelRatioF(), backdrop_);
    }
    void moveEvent(QMoveEvent* e) override {
        QMainWindow::moveEvent(e);
        if (onFrameChanged) onFrameChanged();
    }
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        if (onFrameChanged) onFrameChanged();
    }
    void closeEvent(QCloseEvent* e) override {
        if (onClosing) onClosing();  // while the window is still shown
        QMainWindow::closeEvent(e);
    }

private:
    QImage backdrop_;
};
}  // namespace

MainWindowController::MainWindowController(UserDefaults& defaults, ApplicationPlatform& application,
                                           QObject* parent)
    : QObject(parent), defaults_(defaults), application_(application), window_(new MainWindow) {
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
    window_->setAutoFillBackground(false);
    // The backdrop covers every pixel it is asked for, so Qt's own fill beneath it is skipped.
    window_->setAttribute(Qt::WA_OpaquePaintEvent);

    placeFrame();
    // A drag moves the window many times a second, and each save writes the settings file:
    // the frame is saved once moving and resizing settle, and at close.
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(saveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &MainWindowController::saveFrame);
    // The window manager's frame is known once it has framed the window: placed again then,
    // outside the event that reported it.
    const auto fitWhenFramed = [this] {
        if (fitPending_)
            QMetaObject::invokeMethod(this, &MainWindowController::fitFramedWindow,
                                      Qt::QueuedConnection);
    };
    static_cast<MainWindow*>(window_)->onFrameChanged = [this, fitWhenFramed] {
        saveTimer_->start();
        fitWhenFramed();
    };
    // A window is painted once it is on screen, and so framed by then.
    static_cast<MainWindow*>(window_)->onPainted = fitWhenFramed;
    const auto saveUnsettled = [this] {
        if (saveTimer_->isActive()) saveFrame();
    };
    static_cast<MainWindow*>(window_)->onClosing = saveUnsettled;
    // Ctrl+Q quits without closing the window.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, saveUnsettled);

    toolbar_ = new QToolBar(window_);
    toolbar_->setObjectName(QString::fromLatin1(toolbarIdentifier));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->toggleViewAction()->setEnabled(false);
    toolbar_->setIconSize(QSize(16, 16));
    toolbar_->setStyleSheet(
        QStringLiteral("QToolBar { background: rgba(255,255,255,0.03); border: none; "
                       "border-bottom: 1px solid rgba(0,0,0,0.5);"
                       " spacing: 2px; padding: 5px 10px; }"
                       "QToolButton { border: none; border-radius: 6px; padding: 5px 7px; }"
                       "QToolButton:hover { background: rgba(255,255,255,0.08); }"
                       "QToolButton:pressed { background: rgba(255,255,255,0.14); }"));
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    // No customisation: the window's context menu would offer to hide the toolbar.
    window_->setContextMenuPolicy(Qt::PreventContextMenu);

    // Linux has no application menu: Ctrl+Q quits from the main window.
    auto* quit = new QAction(QStringLiteral("Quit"), window_);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [this] { application_.terminate(); });
    window_->addAction(quit);
}

namespace {
// The primary screen first: a frame on no screen (its monitor is gone) opens there.
QList<QRect> availableScreens() {
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) screens.append(screen->availableGeometry());
    return screens;
}
}  // namespace

void MainWindowController::placeFrame() {
    const QList<QRect> screens = availableScreens();
    std::optional<QRect> frame =
        WindowFrame::restoredFrame(defaults_.stringObject(WindowFrame::settingsKey));
    if (!frame) {
        const QRect available = screens.isEmpty()
                                    ? QRect(QPoint(0, 0), WindowFrame::defaultContentSize)
                                    : screens.first();
        frame = WindowFrame::centred(WindowFrame::defaultContentSize, available);
    }
    const QRect placed = WindowFrame::fitted(*frame, screens, WindowFrame::minimumSize);
    // On a screen smaller than the minimum (a large scale factor) the minimum yields to it.
    window_->setMinimumSize(
        WindowFrame::minimumOn(WindowFrame::screenFor(placed, screens), WindowFrame::minimumSize));
    window_->setGeometry(placed);
    placed_ = true;
    fitPending_ = true;
}

void MainWindowController::fitFramedWindow() {
    if (!fitPending_ || !window_->isVisible() || window_->windowState() != Qt::WindowNoState)
        return;
    QWindow* handle = window_->windowHandle();
    QMargins margins = handle ? handle->frameMargins() : QMargins();
    if (margins.isNull()) return;  // not framed yet
    fitPending_ = false;
    // At a fractional scale the margins come rounded to whole points, maybe down.
    const qreal ratio = handle->devicePixelRatio();
    if (ratio != std::floor(ratio)) margins += QMargins(1, 1, 1, 1);
    const QRect content = window_->geometry();
    const QList<QRect> screens = availableScreens();
    const QRect fitted =
        WindowFrame::fittedWithFrame(content, margins, screens, WindowFrame::minimumSize);
    window_->setMinimumSize(
        WindowFrame::minimumOn(WindowFrame::screenFor(fitted.marginsAdded(margins), screens),
                               WindowFrame::minimumSize, margins));
    if (fitted != content) window_->setGeometry(fitted);
}

void MainWindowController::saveFrame() {
    if (!placed_ || !window_->isVisible() || window_->windowState() != Qt::WindowNoState) return;
    const QString text = WindowFrame::format(window_->geometry());
    if (defaults_.stringObject(WindowFrame::settingsKey) != text)
        defaults_.setString(WindowFrame::settingsKey, text);
}

void MainWindowController::setContentView(QWidget* view) {
    window_->setCentralWidget(view);
    if (auto* content = qobject_cast<ContentView*>(view)) content->installToolbarItems(toolbar_);
}

void MainWindowController::showWindow() {
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
