/*
 * Provides the sort controls, header and row handling of a process table, while a subclass
 * supplies the data. A menu choice or a direction click goes through a setter that stores the new
 * state, updates the controls and calls the subclass's reload(). That in turn calls showRows(),
 * which switches between empty state and table and grows a pool of reusable rows. Header and rows
 * take their cells from processRowCells(), which keeps the columns aligned.
 */
#include "monitors/ui/ProcessTableCard.h"

#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/GlassCard.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/LiveGraphStyle.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton* makeToolButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, Palette::textSecondary());
    b->setPalette(pal);
    return b;
}
}  // namespace

// Does not call reload(), which is pure virtual at this point; the subclass does so once its own
// members are set. Until then the table is hidden and the empty state shows.
ProcessTableCard::ProcessTableCard(const QColor& accent, const Setup& setup, QWidget* parent)
    : MonitorCard(setup.title, setup.symbol, accent, 12, nullptr, parent),
      shortTitles_(setup.shortTitles),
      field_(setup.field),
      descending_(setup.descending) {
    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    menuButton_ = makeToolButton(this);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menuButton_->setFont(Fonts::system(10, QFont::Medium));
    menuButton_->setIcon(
        Symbols::icon(QStringLiteral("arrow.up.arrow.down"), Palette::textSecondary(), 12));
    menuButton_->setIconSize(QSize(12, 12));
    // Hides the arrow that a tool button with a menu would otherwise draw beside its text.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    menu_ = new QMenu(menuButton_);
    menu_->addSection(QStringLiteral("Sort by"));
    actions_ = new QActionGroup(menu_);
    actions_->setExclusive(true);
    for (int i = 0; i < setup.options.size(); ++i) {
        QAction* a = menu_->addAction(setup.options[i]);
        a->setCheckable(true);
        // The stored index links an action to its sort field; the handler below and
        // updateControls() both read it.
        a->setData(i);
        actions_->addAction(a);
    }
    // QActionGroup::triggered follows a user's choice but not setChecked(), so updateControls()
    // can tick an action without coming back here.
    connect(actions_, &QActionGroup::triggered, this,
            [this](QAction* a) { setSortFieldIndex(a->data().toInt()); });
    menuButton_->setMenu(menu_);
    controls->addWidget(menuButton_);

    directionButton_ = makeToolButton(this);
    directionButton_->setIconSize(QSize(10, 10));
    connect(directionButton_, &QToolButton::clicked, this, [this] { setDescending(!descending_); });
    controls->addWidget(directionButton_);
    titleRow()->addLayout(controls);

    empty_ = new EmptyStateView(setup.emptySymbol, setup.emptyMessage, this);
    stack()->addWidget(empty_);

    table_ = new QWidget(this);
    auto* tableStack = new QVBoxLayout(table_);
    tableStack->setContentsMargins(0, 0, 0, 0);
    tableStack->setSpacing(12);
    tableStack->addWidget(new ProcessTableHeader(setup.columns, table_));
    tableStack->addWidget(new ItemSeparator(table_));
    rowsBox_ = new QWidget(table_);
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    tableStack->addWidget(rowsBox_);
    stack()->addWidget(table_);
    table_->hide();
    updateControls();
}

void ProcessTableCard::setSortFieldIndex(int index) {
    // Choosing the current field again does no work, and an index outside the titles is ignored:
    // with three titles, 0 to 2 are accepted. The state must change before the two calls below, as
    // both read it.
    if (index == field_ || index < 0 || index >= shortTitles_.size()) return;
    field_ = index;
    updateControls();
    reload();
}

void ProcessTableCard::setDescending(bool descending) {
    if (descending == descending_) return;
    descending_ = descending;
    updateControls();
    reload();
}

void ProcessTableCard::updateControls() {
    // value() gives an empty text for an index out of range, where operator[] would not be valid.
    menuButton_->setText(shortTitles_.value(field_));
    const QList<QAction*> all = actions_->actions();
    for (QAction* a : all) a->setChecked(a->data().toInt() == field_);
    directionButton_->setIcon(
        Symbols::icon(descending_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                      Palette::textSecondary(), 10));
    directionButton_->setToolTip(descending_ ? QStringLiteral("Descending")
                                             : QStringLiteral("Ascending"));
}

void ProcessTableCard::showEvent(QShowEvent* event) {
    MonitorCard::showEvent(event);
    // Picks up changes that a subclass passed over while the card was hidden.
    reload();
}

void ProcessTableCard::setEmpty(bool empty) {
    empty_->setVisible(empty);
    table_->setVisible(!empty);
}

void ProcessTableCard::addRow(QWidget* row) {
    // The row may arrive without a parent; from here rowsBox_ owns it, and rows_ holds a plain
    // pointer for reuse.
    row->setParent(rowsBox_);
    rowsBox_->layout()->addWidget(row);
    rows_.push_back(row);
}

// Surplus rows are hidden, not deleted: going from 40 processes to 25 hides rows 25 to 39, which a
// longer list can use again.
void ProcessTableCard::showRowCount(qsizetype count) {
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setVisible(static_cast<qsizetype>(i) < count);
}

QList<QWidget*> ProcessTableCard::visibleRows() const {
    QList<QWidget*> out;
    // isHidden() tests the widget's own hidden state, so the result also holds while the page is
    // off screen. Rows keep their state when the table is hidden, which is why the table is
    // checked first.
    if (table_->isHidden()) return out;
    for (QWidget* r : rows_)
        if (!r->isHidden()) out.append(r);
    return out;
}

const ProcessRowFonts& ProcessRowFonts::shared() {
    // Built on the first call, which must come after the application object exists because fonts
    // need it, and then kept unchanged.
    static const ProcessRowFonts fonts = [] {
        const QFont name = Fonts::system(10, QFont::Medium);
        const QFont mono = Fonts::monospaced(10);
        return ProcessRowFonts{name, mono, QFontMetrics(name), QFontMetrics(mono)};
    }();
    return fonts;
}

// Returns the flexible first cell, then one cell per fixed width. A 300 px row with widths 60 and
// 50 and 8 px padding has 284 px inside; the fixed cells and gaps take 126, leaving 158. The cells
// start at 8, 174 and 242, and the last ends at 292. If the row is too narrow, the first cell
// shrinks to zero and the fixed ones keep their widths.
QList<QRect> processRowCells(const QList<int>& fixedWidths, const QRect& rowRect, int sidePadding,
                             int topPadding) {
    const QRect inner = rowRect.adjusted(sidePadding, topPadding, -sidePadding, -topPadding);
    int fixed = 0;
    for (int w : fixedWidths) fixed += w + 8;
    QList<QRect> cells;
    int x = inner.left();
    const int first = qMax(0, inner.width() - fixed);
    cells.append(QRect(x, inner.top(), first, inner.height()));
    x += first;
    for (int w : fixedWidths) {
        x += 8;
        cells.append(QRect(x, inner.top(), w, inner.height()));
        x += w;
    }
    return cells;
}

QList<QPair<QString, QRect>> ProcessTableCard::headerCells(const QList<ProcessTableColumn>& columns,
                                                           int width) {
    QList<int> fixed;
    // Starts at 1 because the first column takes the remaining width, whatever its own width field
    // says.
    for (qsizetype i = 1; i < columns.size(); ++i) fixed.append(columns[i].width);
    // The 2 px added here are cut from each cell below, leaving a gap under the titles. sizeHint()
    // reserves the same height.
    const int height = QFontMetrics(Fonts::system(10, QFont::DemiBold)).height() + 2;
    const QList<QRect> cells = processRowCells(fixed, QRect(0, 0, width, height), 8, 0);
    QList<QPair<QString, QRect>> out;
    for (qsizetype i = 0; i < columns.size(); ++i)
        out.append({columns[i].title.toUpper(), cells[i].adjusted(0, 0, 0, -2)});
    return out;
}

ProcessTableHeader::ProcessTableHeader(const QList<ProcessTableColumn>& columns, QWidget* parent)
    : QWidget(parent), columns_(columns) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize ProcessTableHeader::sizeHint() const {
    return {200, QFontMetrics(Fonts::system(10, QFont::DemiBold)).height() + 2};
}

void ProcessTableHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(Fonts::system(10, QFont::DemiBold));
    p.setPen(Palette::textSecondary());
    // Worked out on each paint from the current width, so the titles follow a resize.
    const auto cells = ProcessTableCard::headerCells(columns_, width());
    for (qsizetype i = 0; i < cells.size(); ++i)
        p.drawText(cells[i].second, (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                   cells[i].first);
}
