/*
 * Builds the widget shown beside the sidebar: a placeholder, the settings, or a page made of a
 * header and its content. makeDetailView() chooses among them, and pages and settings share the
 * same centred, scrolling frame. A page is later updated in place by refreshDetailView(), which
 * finds the header and the bodies inside it and gives them the new system description. Between
 * refreshes the camera and battery headers also follow their services' signals.
 */
#include "app/ui/DetailColumn.h"

#include "app/ui/PageBuilders.h"

#include "settings/ui/SettingsView.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/PageCatalogueAccent.h"
#include "ui/Symbols.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/PageTexts.h"
#include "hardware/SystemInfo.h"
#include "platform/SystemUptime.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Gathers the live values afresh on each call. A missing camera service counts as 0 cameras.
QString subtitleFor(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env) {
    PageTexts::SubtitleInputs inputs;
    inputs.cameraCount = env.cameraService ? int(env.cameraService->devices().size()) : 0;
    // Passed as a function, so the power sources are read only if the subtitle asks for them.
    // Without sources it yields an empty reading.
    inputs.batteryReading = [power = env.powerSources] {
        return power ? BatteryInfo::readFrom(*power) : BatteryInfo{};
    };
    // No signal follows the uptime, so a subtitle that uses it stands still until the header is
    // refreshed or rebuilt.
    inputs.uptimeSeconds = systemUptimeSeconds();
    return PageTexts::pageSubtitle(category, info, inputs);
}

QWidget* transparentWidget() {
    auto* w = new QWidget;
    return w;
}

// Takes ownership of `content` and keeps it as wide as the viewport. With no horizontal scroll
// bar, the content has to wrap or shrink to fit.
QScrollArea* scrollingColumn(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dropShapelessFramePaints(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the window's backdrop shows
    return scroll;
}

// At most 720 px wide, leading-aligned in that width, the block centred in the column.
QWidget* centredColumn(QWidget* block) {
    // The 1:100:1 stretch gives the block nearly all the width until it reaches its maximum. In a
    // column of 1040 px it stops at 720 and each side gets 160.
    auto* outer = transparentWidget();
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    block->setMaximumWidth(720);
    row->addStretch(1);
    row->addWidget(block, 100);
    row->addStretch(1);
    return outer;
}

}  // namespace

// Shown when nothing is selected. The stretches above and below keep the group vertically centred.
QWidget* makePlaceholderView() {
    auto* view = transparentWidget();
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("sidebar.left"), Palette::textTertiary(), 44));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    QLabel* title = makeLabel(QStringLiteral("Select a Category"), Fonts::system(19, QFont::Bold),
                              Palette::textPrimary());
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* text =
        makeLabel(QStringLiteral("Choose a section from the sidebar to view system details."),
                  Fonts::system(13), Palette::textSecondary());
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

QWidget* makeSettingsView(const ViewEnvironment& env) {
    return scrollingColumn(centredColumn(
        new SettingsView(env.settings, env.statsServer, env.updateService, env.loginItem)));
}

// Keeps its own copy of the description, because a later service signal recomputes the subtitle
// when the caller's reference may no longer be valid.
PageHeader::PageHeader(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env,
                       QWidget* parent)
    : QWidget(parent),
      category_(category),
      env_(env),
      info_(std::make_shared<const SystemInfo>(info)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new HeaderIconTile(icon(category), accent(category)), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = Fonts::system(23, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.46);
    title_ = makeLabel(title(category), titleFont, Palette::textPrimary());
    texts->addWidget(title_);
    // The summary page has no subtitle, so subtitle_ stays null there and the methods below check
    // it.
    if (category != SpecCategory::summary) {
        subtitle_ = makeLabel(subtitleFor(category, info, env), Fonts::system(13),
                              Palette::textSecondary());
        subtitle_->setWordWrap(true);
        texts->addWidget(subtitle_);
        // Each change of what the subtitle reads recomputes it.
        if (category == SpecCategory::camera && env.cameraService)
            connect(env.cameraService, &CameraMonitoringService::devicesChanged, this,
                    &PageHeader::showSubtitle);
        if (category == SpecCategory::battery && env.batteryService)
            connect(env.batteryService, &BatteryMonitoringService::batteryChanged, this,
                    &PageHeader::showSubtitle);
    }
    row->addLayout(texts, 1);
}

// The description is replaced first, since showSubtitle() reads it from info_.
void PageHeader::setInfo(const SystemInfo& info) {
    info_ = std::make_shared<const SystemInfo>(info);
    showSubtitle();
}

void PageHeader::showSubtitle() {
    if (subtitle_) subtitle_->setText(subtitleFor(category_, *info_, env_));
}

QString PageHeader::titleText() const { return title_->text(); }
QString PageHeader::subtitleText() const { return subtitle_ ? subtitle_->text() : QString(); }

QWidget* makePageHeader(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env) {
    auto* header = new PageHeader(category, info, env);
    // These 6 px add to the page's spacing of 20, leaving 26 px between header and content.
    header->setContentsMargins(0, 0, 0, 6);
    return header;
}

// The margins lie inside the 720 px limit, so the content is at most 720 - 48 = 672 px wide. The
// closing stretch keeps a short page at the top.
QWidget* makePage(SpecCategory category, const SystemInfo& info, const ViewEnvironment& env) {
    auto* page = transparentWidget();
    page->setObjectName(rawValue(category));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    stack->addWidget(makePageHeader(category, info, env));
    stack->addWidget(makePageContent(category, info, env));
    stack->addStretch(1);
    return scrollingColumn(centredColumn(page));
}

// Searches by type through all levels, so the scroll area and the centring widgets in between do
// not matter. A view without headers or bodies is left as it is.
void refreshDetailView(QWidget* view, const SystemInfo& info) {
    if (!view) return;
    for (PageHeader* header : view->findChildren<PageHeader*>()) {
        // Called while the header still shows its old text; setInfo() changes it afterwards.
        Motion::crossFade(header);
        header->setInfo(info);
    }
    for (PageBody* body : view->findChildren<PageBody*>()) body->setInfo(info);
}

// The result has no parent, so the caller must place it in a layout or delete it. The category is
// dereferenced last, once an absent selection and Settings are ruled out.
QWidget* makeDetailView(const std::optional<SidebarSelection>& selection, const SystemInfo& info,
                        const ViewEnvironment& env) {
    if (!selection) return makePlaceholderView();
    if (selection->isSettings()) return makeSettingsView(env);
    return makePage(*selection->category(), info, env);
}
