#pragma once
// The main window's detail column: what it shows for each sidebar selection.
//
//   makeDetailView(selection, info, env)
//     - no selection: the "Select a Category" placeholder;
//     - settings:     the settings page (no page frame or header);
//     - a page:       a vertically scrolling page: header (icon tile, title, subtitle) above the
//                     body, at most 720 px wide and centred.
// The main view calls it again on every selection change and owns the result; on Refresh it
// hands the view the description gathered again (refreshDetailView), which the page shows in
// place, its live cards untouched.
#include "core/PageCatalogue.h"
#include "app/ui/ViewEnvironment.h"

#include <QWidget>

#include <memory>
#include <optional>

struct SystemInfo;

QWidget* makeDetailView(const std::optional<SidebarSelection>& selection, const SystemInfo& info,
                        const ViewEnvironment& env);

void refreshDetailView(QWidget* view, const SystemInfo& info);

// The pieces, for the pages that build on them.
QWidget* makePlaceholderView();
QWidget* makeSettingsView(const ViewEnvironment& env);
QWidget* makePage(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);
QWidget* makePageHeader(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env);

class QLabel;

// The header row: icon tile, title and, on every page but Summary, the subtitle.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env,
               QWidget* parent = nullptr);
    void setInfo(const SystemInfo& info);
    QString titleText() const;
    // Empty on the Summary page, whose summary stands in its hero card.
    QString subtitleText() const;

private:
    void showSubtitle();

    SpecCategory category_;
    ViewEnvironment env_;
    std::shared_ptr<const SystemInfo> info_;
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
};
