#pragma once
// The build shared by the CPU and memory process tables: the title row with a sort menu and a
// direction button, then either an empty state or a column header, a separator and the rows.
// The sort field and direction belong to the card and are never persisted.
#include "ui/MonitorCard.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QStringList>

#include <vector>

class EmptyStateView;
class QActionGroup;
class QMenu;
class QToolButton;

struct ProcessTableColumn {
    QString title;  // shown in upper case
    int width;      // 0: takes the remaining width, leading-aligned; else trailing-aligned
};

class ProcessTableCard : public MonitorCard {
    Q_OBJECT
public:
    struct Setup {
        QString title;
        QString symbol;
        QStringList options;      // menu options (raw values), in order
        QStringList shortTitles;  // the menu label for each option
        int field = 0;            // index into options
        bool descending = true;
        QList<ProcessTableColumn> columns;
        QString emptySymbol;
        QString emptyMessage;
    };
    ProcessTableCard(const QColor& accent, const Setup& setup, QWidget* parent = nullptr);

    int sortFieldIndex() const { return field_; }
    bool descending() const { return descending_; }
    void setSortFieldIndex(int index);
    void setDescending(bool descending);

    QToolButton* sortMenuButton() const { return menuButton_; }
    QToolButton* directionButton() const { return directionButton_; }
    QMenu* sortMenu() const { return menu_; }
    QWidget* tableHeader() const { return table_; }
    EmptyStateView* emptyState() const { return empty_; }
    // The rows on show, in display order.
    QList<QWidget*> visibleRows() const;

    // The header's cells: the column titles in upper case, each in its frame.
    static QList<QPair<QString, QRect>> headerCells(const QList<ProcessTableColumn>& columns,
                                                    int width);

protected:
    // Rebuilds the rows from the monitor's list and the sort state.
    virtual void reload() = 0;
    // Shows the empty state (no header) or the table with `count` rows made by `makeRow` and
    // filled by `fillRow`; row widgets are kept and reused between reloads.
    template <class Fill, class Make>
    void showRows(bool empty, qsizetype count, Make makeRow, Fill fillRow) {
        setEmpty(empty);
        if (empty) return;
        while (static_cast<qsizetype>(rows_.size()) < count) addRow(makeRow());
        for (qsizetype i = 0; i < count; ++i) fillRow(rows_[static_cast<size_t>(i)], i);
        showRowCount(count);
    }
    void showEvent(QShowEvent* event) override;

private:
    void setEmpty(bool empty);
    void addRow(QWidget* row);
    void showRowCount(qsizetype count);
    void updateControls();

    QStringList shortTitles_;
    int field_;
    bool descending_;
    QToolButton* menuButton_;
    QToolButton* directionButton_;
    QMenu* menu_;
    QActionGroup* actions_;
    EmptyStateView* empty_;
    QWidget* table_;
    QWidget* rowsBox_;
    std::vector<QWidget*> rows_;
};

// The header row of a process table (caption-2 semibold, secondary, upper case).
class ProcessTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit ProcessTableHeader(const QList<ProcessTableColumn>& columns,
                                QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<ProcessTableColumn> columns_;
};

// The fonts of the table rows, made once (building fonts and metrics on every paint shows).
struct ProcessRowFonts {
    QFont name;  // caption, medium
    QFont mono;  // caption with monospaced digits
    QFontMetrics nameMetrics;
    QFontMetrics monoMetrics;
    static const ProcessRowFonts& shared();
};

// Row geometry shared by both tables: 8 px side padding, 4 px above and below, 8 px between
// columns; the first column takes what the fixed ones leave.
QList<QRect> processRowCells(const QList<int>& fixedWidths, const QRect& rowRect,
                             int sidePadding = 8, int topPadding = 4);
