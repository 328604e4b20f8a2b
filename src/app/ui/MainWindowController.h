#pragma once
// Owns the one main window: chrome, saved frame, toolbar; closing only hides it.
#include <QObject>
#include <QPointer>

class ApplicationPlatform;
class QMainWindow;
class QTimer;
class QToolBar;
class QWidget;
class UserDefaults;

class MainWindowController : public QObject {
    Q_OBJECT
public:
    static inline const char* toolbarIdentifier = "PellmontMainToolbar";
    // How long moving and resizing must rest before the frame is saved.
    static constexpr int saveDelayMs = 500;

    MainWindowController(UserDefaults& defaults, ApplicationPlatform& application,
                         QObject* parent = nullptr);
    ~MainWindowController() override;

    static MainWindowController* shared();
    // Stores the controller process-wide, releasing any earlier one.
    static void setShared(MainWindowController* controller);
    // Shows the shared controller's window (if any), then makes the app regular and active.
    static void showMainWindow(ApplicationPlatform& application);

    QMainWindow* window() const { return window_; }
    // Icons only, not customisable; the content view supplies its items.
    QToolBar* toolbar() const { return toolbar_; }
    // Hosts the view and lets a ContentView place its toolbar items.
    void setContentView(QWidget* view);
    void showWindow();

private:
    void configureWindow();
    void placeFrame();
    // Once the window manager has framed the window: frame and title bar inside the screen.
    void fitFramedWindow();
    void saveFrame();

    UserDefaults& defaults_;
    ApplicationPlatform& application_;
    QMainWindow* window_;
    QToolBar* toolbar_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    bool placed_ = false;
    bool fitPending_ = false;
};
