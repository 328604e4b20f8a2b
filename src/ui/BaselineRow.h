#pragma once
// A row of texts in different fonts that share one text baseline ("42" beside "%", "25%"
// beside "used"): each widget lies so that its font's ascent ends on the row's baseline.
// Qt::AlignBaseline has no effect in a QHBoxLayout, which top- or centre-aligns such texts.
//
//   auto* row = new BaselineRow;
//   row->addWidget(bigFigure);
//   row->addWidget(unitLabel);
//   row->addStretch();
//   row->addWidget(caption);          // at the trailing end, on the same baseline
//
// Widgets get their size hints; a stretch takes the width left over.
#include <QLayout>
#include <QList>

class BaselineRow : public QLayout {
public:
    explicit BaselineRow(QWidget* parent = nullptr);
    ~BaselineRow() override;

    void addStretch();
    // The baseline's distance from the top of the row's contents.
    int baseline() const;
    // Where a widget's text baseline lies below its own top edge.
    static int baselineOffset(const QWidget* w);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    struct Extent {
        int ascent = 0, descent = 0, width = 0, stretches = 0;
    };
    Extent extent() const;
    QList<QLayoutItem*> items_;
};
