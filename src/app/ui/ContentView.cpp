/*
 * Builds the sidebar and the detail column and keeps the list's highlight, the shown page, the
 * history and the toolbar buttons in step. A click arrives through listSelectionChanged(), a
 * selection made in code through setSelection(); both end in selectionChanged(), which records the
 * visit, builds a new detail view and updates the buttons. Back and Forward take their target from
 * the history and send it through setSelection() too. Refresh instead keeps the current page and
 * hands it new data. Apart from navigation, each show of the view starts the sidebar reveal if it
 * is due and offers a pending update.
 */
#include "app/ui/ContentView.h"

#include "core/AppSettings.h"
#include "ui/Backdrops.h"
#include "ui/Components.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PageCatalogueAccent.h"
#include "ui/Symbols.h"
#include "app/ui/DetailColumn.h"
#include "menubar/ui/MenuBarController.h"
#include "platform/ApplicationPlatform.h"
#include "platform/HardwareSource.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Sidebar rows: a page or settings (selectable), a group header, or a gap.
enum Role { KindRole = Qt::UserRole + 1, SelectionIndexRole };
enum RowKind { pageRow, headerRow, gapRow };
// One past the last page index, so it has to equal the number of categories: the pages take 0 to
// 12 and Settings takes 13. It moves up by one with each category added.
constexpr int settingsIndex = 13;

// The inverse of indexOf(). The round trip holds only while allSpecCategories() lists the
// categories in the order of their enum values, because this side indexes the list and the other
// casts the enum. The -1 stored on headers and gaps comes back as no selection.
std::optional<SidebarSelection> selectionAt(int index) {
    if (index == settingsIndex) return SidebarSelection::settings();
    if (index >= 0 && index < settingsIndex)
        return SidebarSelection::spec(allSpecCategories()[index]);
    return std::nullopt;
}

// The category is read only after Settings has been ruled out, since that selection has no
// category to dereference.
int indexOf(const SidebarSelection& selection) {
    if (selection.isSettings()) return settingsIndex;
    return static_cast<int>(*selection.category());
}

class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        switch (index.data(KindRole).toInt()) {
            case headerRow:
                return {0, 30};
            case gapRow:
                // A gap's height is the one addRow() stored on the item, so each gap can have its
                // own. The zero width does no harm, as the list stretches its rows to the
                // viewport.
                return {0, index.data(Qt::SizeHintRole).toSize().height()};
            default:
                return {0, 30};
        }
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int kind = index.data(KindRole).toInt();
        const QRect r = option.rect;
        // The same painter draws the rows one after another, so the pen, brush, font and render
        // hint set here are undone by restore() before the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (kind == headerRow) {
            p->setFont(Fonts::system(11, QFont::DemiBold));
            p->setPen(Palette::textTertiary());
            p->drawText(r.adjusted(18, 0, -10, -5), Qt::AlignLeft | Qt::AlignBottom,
                        index.data().toString());
        } else if (kind == pageRow) {
            // In a row 240 px wide starting at 0, the pill runs from 10 to 230. The icon frame
            // then starts at 20, the 16 px symbol at 22 and the title at 50.
            const QRectF pill = QRectF(r).adjusted(10, 1, -10, -1);
            if (option.state & QStyle::State_Selected) {
                p->setPen(Qt::NoPen);
                p->setBrush(Palette::makeWhite(0.11));
                p->drawRoundedRect(pill, 7, 7);
            } else if (option.state & QStyle::State_MouseOver) {
                p->setPen(Qt::NoPen);
                p->setBrush(Palette::makeWhite(0.04));
                p->drawRoundedRect(pill, 7, 7);
            }
            // The row the arrow keys move from, while the list has the keyboard focus.
            if (option.state & QStyle::State_HasFocus)
                FocusRing::paint(*p, pill.adjusted(0.75, 0.75, -0.75, -0.75), 7);
            // Page rows must carry an index that selectionAt() accepts, because the accent colour
            // below dereferences the result. Settings has no category and takes the gear symbol.
            const auto selection = selectionAt(index.data(SelectionIndexRole).toInt());
            const QString symbol = selection && selection->category() ? icon(*selection->category())
                                                                      : QStringLiteral("gearshape");
            const int px = 16;
            const QPixmap pm =
                Symbols::pixmap(symbol, accent(*selection), px, p->device()->devicePixelRatioF());
            // The symbol centred in a 20 px frame, then 10 px, then the title.
            const qreal frameX = pill.left() + 10;
            p->drawPixmap(QPointF(frameX + (20 - px) / 2.0, r.top() + (r.height() - px) / 2.0), pm);
            p->setFont(Fonts::body());
            p->setPen(Palette::textPrimary());
            // The width subtracts the icon frame and its gap, so the title ends at the pill's
            // right edge: 230 - 20 - 30 leaves 180 px from x = 50.
            const QRectF text(frameX + 20 + 10, r.top(), pill.right() - frameX - 30, r.height());
            p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        }
        p->restore();
    }
};

// Paints the column's backdrop itself; the list on top has a transparent background so that it
// shows through.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSidebarBackdrop(p, QRectF(rect()));
    }
};

// Constructing the item with the list as parent appends it and gives the list ownership, so the
// order of the calls is the order on screen. `index` matters for page rows only and `gap` for gap
// rows only.
QListWidgetItem* addRow(QListWidget* list, RowKind kind, const QString& text, int index = -1,
                        int gap = 0) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(KindRole, kind);
    item->setData(SelectionIndexRole, index);
    if (kind == gapRow) item->setData(Qt::SizeHintRole, QSize(0, gap));
    // Without item flags, headers and gaps can be neither clicked nor reached with the arrow keys,
    // so a selected row is a page row.
    item->setFlags(kind == pageRow ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    return item;
}

}  // namespace

// The order matters: the final setSelection() uses the list, the detail layout and the three
// actions, so they must exist by then. Without a system description in the environment the pages
// start from an empty one.
ContentView::ContentView(const ViewEnvironment& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      info_(env.systemInfo ? *env.systemInfo : SystemInfo{}),
      selection_(SidebarSelection::spec(SpecCategory::summary)) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgba(0,0,0,0.55); }"));
    dropShapelessFramePaints(split_);
    root->addWidget(split_);

    // The sidebar has to enter the splitter before the detail column, since the stretch factors
    // below address them as 0 and 1. Extra width then goes to the detail column alone.
    buildSidebar();

    auto* detailColumn = new QWidget;
    detailLayout_ = new QVBoxLayout(detailColumn);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    split_->addWidget(detailColumn);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // The split view opens with the detail column alone; the sidebar follows 80 ms later.
    sidebar_->hide();
    revealTimer_.setSingleShot(true);
    revealTimer_.setInterval(80);
    connect(&revealTimer_, &QTimer::timeout, this, &ContentView::revealSidebar);

    back_ = new QAction(Symbols::icon(QStringLiteral("chevron.left"), Palette::textPrimary()),
                        QStringLiteral("Back"), this);
    forward_ = new QAction(Symbols::icon(QStringLiteral("chevron.right"), Palette::textPrimary()),
                           QStringLiteral("Forward"), this);
    refresh_ = new QAction(Symbols::icon(QStringLiteral("arrow.clockwise"), Palette::textPrimary()),
                           QStringLiteral("Refresh"), this);
    // Alt+Left and Alt+Right as in every Linux browser and file manager, and the keyboard's own
    // Back and Forward keys; the mouse's side buttons are taken in eventFilter.
    back_->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)});
    forward_->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::Key_Forward)});
    back_->setShortcutContext(Qt::WindowShortcut);
    forward_->setShortcutContext(Qt::WindowShortcut);
    back_->setToolTip(QStringLiteral("Back (Alt+Left)"));
    forward_->setToolTip(QStringLiteral("Forward (Alt+Right)"));
    // Filtering on the application lets this view see presses meant for other widgets. It is
    // installed after the back and forward actions are created because the filter uses them.
    qApp->installEventFilter(this);
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh_->setShortcutContext(Qt::WindowShortcut);
    refresh_->setToolTip(QStringLiteral("Refresh (Ctrl+R)"));
    // Adding the actions to the view itself makes their shortcuts work in this window even when no
    // toolbar shows them.
    addAction(back_);
    addAction(forward_);
    addAction(refresh_);
    connect(back_, &QAction::triggered, this, &ContentView::goBack);
    connect(forward_, &QAction::triggered, this, &ContentView::goForward);
    connect(refresh_, &QAction::triggered, this, &ContentView::refresh);

    if (env_.updateService)
        connect(env_.updateService, &UpdateService::stateChanged, this,
                &ContentView::presentUpdateAlertIfNeeded);

    // The value passed equals the one already held, so it is the missing detail view that makes
    // setSelection() build the first page.
    setSelection(selection_);
}

// The alert is a child of the top-level window, not of this view, and could otherwise stay open
// after the view is gone.
ContentView::~ContentView() {
    if (alert_) delete alert_.data();
}

void ContentView::buildSidebar() {
    sidebar_ = new SidebarColumn;
    sidebar_->setMinimumWidth(sidebarWidth);
    sidebar_->setMaximumWidth(320);
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(0, 0, 0, 0);

    list_ = new QListWidget;
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: none; }"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setFocusPolicy(Qt::StrongFocus);

    // A clear band above the content, then the groups.
    addRow(list_, gapRow, QString(), -1, 10);
    for (SpecCategory c : allSpecCategories())
        if (section(c) == QLatin1String("Overview"))
            addRow(list_, pageRow, rawValue(c), static_cast<int>(c));
    // The heading doubles as the key: a category gets its row where section() returns the same
    // text. One whose section is neither "Overview" nor one of these three would have no row in
    // the sidebar.
    for (const char* heading : {"System", "Hardware", "Devices"}) {
        addRow(list_, headerRow, QString::fromLatin1(heading));
        for (SpecCategory c : allSpecCategories())
            if (section(c) == QLatin1String(heading))
                addRow(list_, pageRow, rawValue(c), static_cast<int>(c));
    }
    addRow(list_, gapRow, QString(), -1, 16);
    addRow(list_, pageRow, QStringLiteral("Settings"), settingsIndex);

    connect(list_, &QListWidget::itemSelectionChanged, this, &ContentView::listSelectionChanged);
    layout->addWidget(list_);
    split_->addWidget(sidebar_);
}

// Selecting the row already shown does nothing beyond restoring the highlight. An absent selection
// clears the highlight and brings up the placeholder.
void ContentView::setSelection(const std::optional<SidebarSelection>& selection) {
    {
        // Without the block, clearSelection() would reach listSelectionChanged() as an empty
        // selection and build the placeholder before the wanted page.
        QSignalBlocker block(list_);
        list_->clearSelection();
        if (selection) {
            const int wanted = indexOf(*selection);
            for (int row = 0; row < list_->count(); ++row) {
                QListWidgetItem* item = list_->item(row);
                if (item->data(KindRole).toInt() == pageRow &&
                    item->data(SelectionIndexRole).toInt() == wanted) {
                    list_->setCurrentItem(item);
                    item->setSelected(true);
                    break;
                }
            }
        }
    }
    list_->viewport()->update();
    // Compared before selection_ is overwritten, or a change could no longer be seen.
    const bool changed = selection != selection_ || !detail_;
    selection_ = selection;
    if (changed) selectionChanged();
}

// Handles changes made by the user in the list. Ctrl+click on the selected row deselects it, which
// leaves no items and so leads to the placeholder.
void ContentView::listSelectionChanged() {
    const QList<QListWidgetItem*> items = list_->selectedItems();
    std::optional<SidebarSelection> selection;
    if (!items.isEmpty()) selection = selectionAt(items.first()->data(SelectionIndexRole).toInt());
    if (selection == selection_) return;
    selection_ = selection;
    selectionChanged();
}

// The visit is recorded first because the button states are computed from the history afterwards.
// During a history navigation the record is ignored, but the page is still rebuilt.
void ContentView::selectionChanged() {
    history_.record(selection_);
    rebuildDetail();
    updateToolbarState();
}

// The old page is replaced, not reused, so state held in its widgets, such as the scroll position,
// does not survive a change of selection.
void ContentView::rebuildDetail() {
    if (detail_) {
        detail_->hide();
        detailLayout_->removeWidget(detail_);
        // Deleted from the event loop, so a handler still running inside the old page can return
        // first. Hiding it above keeps it off the screen until then.
        detail_->deleteLater();
    }
    detail_ = makeDetailView(selection_, info_, env_);
    detailLayout_->addWidget(detail_);
}

// With three entries and index 1 both directions are open (1 >= 1 and 1 < 2); at index 2 Forward
// is off, as 2 < 2 fails.
void ContentView::updateToolbarState() {
    back_->setEnabled(history_.canGoBack());
    forward_->setEnabled(history_.canGoForward());
    // Hiding the action also disables its shortcut, so Ctrl+R does nothing on Settings or the
    // placeholder.
    refresh_->setVisible(selection_ && selection_->isSpec());
}

// Sees the events of the whole application. The widget test comes before the cast and also skips
// the native window object, which gets the same press first. Comparing windows leaves presses in
// dialogs alone.
bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    // The side buttons go back and forward wherever in this window they are pressed; the
    // widget under the pointer (a list, a table) would otherwise take the press itself.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton) {
            QAction* action = button == Qt::BackButton ? back_ : forward_;
            if (action->isEnabled()) action->trigger();
            // The press is swallowed even when there is nowhere to go, so it never acts on the
            // widget under the pointer.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::goBack() { showHistoryEntry(history_.goBack()); }

void ContentView::goForward() { showHistoryEntry(history_.goForward()); }

// Expects the history-navigation flag to be raised already by the goBack() or goForward() that
// supplied the target.
void ContentView::showHistoryEntry(const std::optional<SidebarSelection>& target) {
    if (!target) return;
    setSelection(target);
    // Covers a target that is already shown, for which setSelection() returns without touching the
    // buttons.
    updateToolbarState();
    // The selection change above is not a visit; the flag drops once it has been handled.
    QMetaObject::invokeMethod(
        this, [this] { history_.endHistoryNavigation(); }, Qt::QueuedConnection);
}

void ContentView::refresh() {
    // The description is read again; the page shows it in place, and its live cards keep
    // their state and their demand on the services.
    if (env_.hardware) info_ = SystemInfo::gatherFrom(*env_.hardware);
    refreshDetailView(detail_, info_);
}

// Asks for the sidebar's own hidden flag. isVisible() would also be false whenever the whole
// window is hidden, and the reveal would then run again.
bool ContentView::isSidebarRevealed() const { return !sidebar_->isHidden(); }

void ContentView::revealSidebar() {
    revealTimer_.stop();
    if (isSidebarRevealed()) return;
    sidebar_->show();
    // Hold the sidebar at its width; the detail column takes the rest.
    const int total = split_->width();
    // In a splitter 1280 px wide with a 1 px handle this gives 240 and 1039. The lower bound of 0
    // covers a splitter narrower than the sidebar, for example before its first layout.
    split_->setSizes({sidebarWidth, qMax(0, total - sidebarWidth - split_->handleWidth())});
}

// The toolbar shows the same action objects that carry the shortcuts, so enabling or hiding one
// applies to both. The expanding spacer pushes Refresh to the far end.
void ContentView::installToolbarItems(QToolBar* toolbar) {
    toolbar->addAction(back_);
    toolbar->addAction(forward_);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(refresh_);
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onAppearAction();
    // A second show within the 80 ms leaves the running timer alone, so the delay is not started
    // over.
    if (!isSidebarRevealed() && !revealTimer_.isActive()) revealTimer_.start();
    presentUpdateAlertIfNeeded();
}

void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The reveal still happens when the view leaves before the delay is over.
    if (revealTimer_.isActive()) revealSidebar();
}

// Runs on each show, so the regular policy is set again after the application has been without a
// window. Both steps are skipped when the environment lacks the object they need.
void ContentView::onAppearAction() {
    if (env_.application) env_.application->setActivationPolicy(ActivationPolicy::regular);
    if (env_.menuBarController && env_.showMainWindow)
        env_.menuBarController->openMainWindow = env_.showMainWindow;
}

// Called on each change of the update state and on each show. The second call is what presents an
// update found while the view was hidden, since no alert opens then.
void ContentView::presentUpdateAlertIfNeeded() {
    const AvailableUpdate* update =
        env_.updateService ? env_.updateService->availableUpdate() : nullptr;
    if (!update) {
        // Once no update is available the "Later" answer is forgotten, so the same version alerts
        // again if it is offered anew.
        dismissedUpdate_.reset();
        if (alert_) alert_->close();
        return;
    }
    // At most one alert is open at a time. The whole update is compared with the dismissed one, so
    // "Later" for one update does not silence a different one.
    if (alert_ || dismissedUpdate_ == *update || !isVisible()) return;

    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Update Available"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Update Available"));
    box->setInformativeText(
        QStringLiteral("Pellmont ") + update->version +
        QStringLiteral(" is available. The app will update and relaunch automatically."));
    // The version comes from the feed: the informative label would guess rich text from it.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* now = box->addButton(QStringLiteral("Update Now"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(now);
    // A copy, because the service owns the object behind the pointer and its state can change
    // while the alert is open.
    const AvailableUpdate shown = *update;
    connect(box, &QMessageBox::buttonClicked, this, [this, now, shown](QAbstractButton* button) {
        if (button == now) {
            if (env_.updateService) env_.updateService->installUpdate();
        } else {
            dismissedUpdate_ = shown;
        }
    });
    // The guarded pointer turns null when the closed box deletes itself, which allows the next
    // alert. open() returns at once, and the answer arrives in the handler above.
    alert_ = box;
    box->open();
}
