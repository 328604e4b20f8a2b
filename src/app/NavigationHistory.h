#pragma once
// The back/forward history of the main window's sidebar selection.
//
// The view calls record() after every selection change. goBack()/goForward() return the
// selection to show and raise the history-navigation flag, so the record() that showing it
// causes is ignored; the view clears the flag with endHistoryNavigation() from a queued call.
#include "core/PageCatalogue.h"

#include <QList>

#include <optional>

class NavigationHistory {
public:
    // Starts at one entry, the Summary page.
    NavigationHistory();

    const QList<SidebarSelection>& entries() const { return entries_; }
    int index() const { return index_; }
    bool isHistoryNavigation() const { return historyNavigation_; }
    bool canGoBack() const { return index_ >= 1; }
    bool canGoForward() const { return index_ < entries_.size() - 1; }

    // A new visit: drops the forward entries and appends, unless it equals the current entry.
    void record(const std::optional<SidebarSelection>& selection);
    // The entry to select, or absent when there is none in that direction.
    std::optional<SidebarSelection> goBack();
    std::optional<SidebarSelection> goForward();
    void endHistoryNavigation() { historyNavigation_ = false; }

private:
    QList<SidebarSelection> entries_;
    int index_ = 0;
    bool historyNavigation_ = false;
};
