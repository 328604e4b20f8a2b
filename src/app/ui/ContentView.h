#pragma once
// The main window's root view: sidebar of pages, detail column, navigation and reactions.
//
// It holds the selection, the back/forward history and the static hardware description
// (`info`, gathered at creation and on Refresh); the detail column is rebuilt from them by
// makeDetailView (app/ui/DetailColumn.h). It applies later changes of the three feature
// switches to the services, hands the menu bar its open-window closure when it appears, and
// shows the "Update Available" alert while an update is available.
#include "app/NavigationHistory.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/SystemInfo.h"
#include "settings/UpdateService.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QAction;
class QListWidget;
class QListWidgetItem;

class QSplitter;
class QToolBar;
class QVBoxLayout;

class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 240;

    explicit ContentView(const ViewEnvironment& env, QWidget* parent = nullptr);
    ~ContentView() override;

    const std::optional<SidebarSelection>& selection() const { return selection_; }
    // Selects a page (or nothing), as a click in the sidebar does.
    void setSelection(const std::optional<SidebarSelection>& selection);
    const NavigationHistory& history() const { return history_; }
    const SystemInfo& info() const { return info_; }

    void goBack();
    void goForward();
    bool canGoForward() const { return history_.canGoForward(); }
    void refresh();

    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* refreshAction() const { return refresh_; }
    QWidget* detailView() const { return detail_; }
    QListWidget* sidebarList() const { return list_; }
    bool isSidebarRevealed() const;
    QMessageBox* updateAlert() const { return alert_; }

    // Back and forward at the leading end, Refresh at the trailing end.
    void installToolbarItems(QToolBar* toolbar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildSidebar();
    void selectionChanged();
    void listSelectionChanged();
    void rebuildDetail();
    void updateToolbarState();
    void showHistoryEntry(const std::optional<SidebarSelection>& target);
    void revealSidebar();
    void onAppearAction();
    void presentUpdateAlertIfNeeded();

    ViewEnvironment env_;
    SystemInfo info_;
    std::optional<SidebarSelection> selection_;
    NavigationHistory history_;

    QSplitter* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QListWidget* list_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* detail_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* refresh_ = nullptr;
    QTimer revealTimer_;
    QPointer<QMessageBox> alert_;
    // The update whose alert was answered "Later"; it stays away until the state changes.
    std::optional<AvailableUpdate> dismissedUpdate_;
};
