/*
 * Lays items out from left to right so that their text baselines coincide. extent() measures the
 * shown items once for the size hints, the baseline and setGeometry, which then places them by the
 * same rules. The layout owns its items: takeAt hands one to the caller, and the destructor
 * deletes the rest.
 */
#include "ui/BaselineRow.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

BaselineRow::BaselineRow(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(6);
}

BaselineRow::~BaselineRow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void BaselineRow::addStretch() {
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void BaselineRow::addItem(QLayoutItem* item) { items_.append(item); }

// QList::value gives nullptr past the end, which is how QLayout's callers detect the last item.
QLayoutItem* BaselineRow::itemAt(int index) const { return items_.value(index); }

QLayoutItem* BaselineRow::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int BaselineRow::baselineOffset(const QWidget* w) {
    // A label sized to its hint draws its first line at the top of its contents.
    const int margin = qobject_cast<const QLabel*>(w) ? static_cast<const QLabel*>(w)->margin() : 0;
    return w->contentsMargins().top() + margin + QFontMetrics(w->font()).ascent();
}

BaselineRow::Extent BaselineRow::extent() const {
    Extent e;
    int shown = 0;
    for (QLayoutItem* item : items_) {
        // Hidden widgets count for nothing, not even a gap. A spacer also reports itself empty,
        // hence the second test.
        if (item->isEmpty() && !item->spacerItem()) continue;
        ++shown;
        if (item->spacerItem()) {
            ++e.stretches;
            continue;
        }
        const QSize hint = item->sizeHint();
        e.width += hint.width();
        // An item without a widget stands wholly above the baseline.
        const int above = item->widget() ? baselineOffset(item->widget()) : hint.height();
        e.ascent = std::max(e.ascent, above);
        // Hints 40 and 16 high with ascents 30 and 12 give ascent 30 and descent 10; the second
        // item then starts 18 px down.
        e.descent = std::max(e.descent, hint.height() - above);
    }
    e.width += std::max(0, shown - 1) * std::max(0, spacing());
    return e;
}

int BaselineRow::baseline() const { return contentsMargins().top() + extent().ascent; }

QSize BaselineRow::sizeHint() const {
    const Extent e = extent();
    const QMargins m = contentsMargins();
    return {e.width + m.left() + m.right(), e.ascent + e.descent + m.top() + m.bottom()};
}

QSize BaselineRow::minimumSize() const { return sizeHint(); }

void BaselineRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Extent e = extent();
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int spare = std::max(0, area.width() - e.width);
    int stretchesLeft = e.stretches, spareLeft = spare;
    int x = area.left();
    bool first = true;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty() && !item->spacerItem()) continue;
        if (!first) x += std::max(0, spacing());
        first = false;
        if (item->spacerItem()) {
            // Dividing what is left by the stretches left loses no pixel to rounding: 10 px over
            // three stretches become 3, 3 and 4.
            const int w = stretchesLeft > 0 ? spareLeft / stretchesLeft : 0;
            --stretchesLeft;
            spareLeft -= w;
            item->setGeometry(QRect(x, area.top(), w, area.height()));
            x += w;
            continue;
        }
        const QSize hint = item->sizeHint();
        const int above = item->widget() ? baselineOffset(item->widget()) : hint.height();
        item->setGeometry(QRect(QPoint(x, area.top() + e.ascent - above), hint));
        x += hint.width();
    }
}
