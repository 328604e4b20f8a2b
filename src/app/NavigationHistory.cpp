/*
 * Keeps visited selections in a list with index_ at the current one; stepping back or forward only
 * moves the index, so the list changes only on a new visit.
 */
#include "app/NavigationHistory.h"

NavigationHistory::NavigationHistory() : entries_{SidebarSelection::spec(SpecCategory::summary)} {}

void NavigationHistory::record(const std::optional<SidebarSelection>& selection) {
    if (historyNavigation_ || !selection) return;
    if (*selection == entries_.at(index_)) return;
    // With entries A, B, C and index_ 0, visiting D removes two and leaves A, D.
    if (canGoForward()) entries_.remove(index_ + 1, entries_.size() - index_ - 1);
    entries_.append(*selection);
    index_ = int(entries_.size()) - 1;
}

std::optional<SidebarSelection> NavigationHistory::goBack() {
    if (!canGoBack()) return std::nullopt;
    historyNavigation_ = true;
    --index_;
    return entries_.at(index_);
}

std::optional<SidebarSelection> NavigationHistory::goForward() {
    if (!canGoForward()) return std::nullopt;
    historyNavigation_ = true;
    ++index_;
    return entries_.at(index_);
}
