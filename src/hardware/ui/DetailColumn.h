#pragma once
// The main window's detail column: what it shows for each sidebar selection.
//
//   makeDetailView(selection, info, env)
//     - no selection: the "Select a Category" placeholder;
//     - settings:     the settings page (no page frame or header);
//     - a page:       a vertically scrolling page: header (icon tile, title) above the body.
// The main view calls it again on every selection change and on Refresh, and owns the result.
// Page bodies grow in makePageContent().
#include "app/SpecCategory.h"
#include "app/ui/ViewEnvironment.h"

#include <optional>

class QWidget;
struct SystemInfo;

QWidget* makeDetailView(const std::optional<SidebarSelection>& selection, const SystemInfo& info,
                        const ViewEnvironment& env);

// The pieces, for the pages that build on them.
QWidget* makePlaceholderView();
QWidget* makeSettingsView(const ViewEnvironment& env);
QWidget* makePage(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);
QWidget* makePageHeader(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);
QWidget* makePageContent(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);
