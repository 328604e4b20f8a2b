/*
 * Draws one line of often-changing text, with an optional unit after it on the same baseline.
 * laidOut prepares each text once and keeps it in texts_, which both measuring and painting read.
 * The size hint covers the current or the reserved text, whichever is wider, so changes within
 * that width only repaint.
 */
#include "ui/FigureText.h"

#include "ui/BackdropSnapshot.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Live figures take few distinct texts (a percentage: 101); the bound only keeps a figure fed
// ever-new texts from growing.
constexpr qsizetype kMaxTexts = 256;
}  // namespace

FigureText::FigureText(const QString& text, const QFont& font, const QColor& color,
                       QWidget* parent)
    : QWidget(parent), text_(text), color_(color), backdrop_(new BackdropSnapshot(this)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The reference points into texts_, so use it before the next call, which may clear them all.
const QStaticText& FigureText::laidOut(const QString& text) const {
    auto it = texts_.find(text);
    if (it != texts_.end()) return *it;
    if (texts_.size() >= kMaxTexts) texts_.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    // Prepared with the font and the untransformed state used for painting, so that drawing can
    // reuse the layout.
    laid.prepare(QTransform(), font());
    return *texts_.insert(text, laid);
}

qreal FigureText::widthOf(const QString& text) const { return laidOut(text).size().width(); }

void FigureText::setText(const QString& text) {
    if (text == text_) return;
    // Only a figure wider than the room kept changes the widget's size.
    const int before = sizeHint().width();
    // The old width has to be measured before this, as sizeHint reads text_.
    text_ = text;
    if (sizeHint().width() != before) updateGeometry();
    update();
}

void FigureText::setUnit(const QString& unit, const QFont& font, const QColor& color, int gap) {
    unit_ = QStaticText(unit);
    unit_.setTextFormat(Qt::PlainText);
    unit_.prepare(QTransform(), font);
    unitFont_ = font;
    unitColor_ = color;
    unitGap_ = gap;
    updateGeometry();
    update();
}

void FigureText::reserveWidthFor(const QString& widest) {
    reserved_ = widest;
    updateGeometry();
}

QRectF FigureText::unitGeometry() const {
    if (unit_.text().isEmpty()) return {};
    const qreal baseline = QFontMetricsF(font()).ascent();
    // Lines up the baselines: with ascents of 40 and 15 the unit's top lies 25 below the figure's.
    const qreal top = baseline - QFontMetricsF(unitFont_).ascent();
    return {QPointF(widthOf(text_) + unitGap_, top), unit_.size()};
}

QSize FigureText::sizeHint() const {
    qreal width = std::max(widthOf(text_), reserved_.isEmpty() ? 0.0 : widthOf(reserved_));
    if (!unit_.text().isEmpty()) width += unitGap_ + unit_.size().width();
    return {int(std::ceil(width)), QFontMetrics(font()).height()};
}

void FigureText::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The backdrop goes first, since the texts are drawn over it.
    backdrop_->paint(p, *event);
    p.setFont(font());
    p.setPen(color_);
    p.drawStaticText(QPointF(0, 0), laidOut(text_));
    if (unit_.text().isEmpty()) return;
    p.setFont(unitFont_);
    p.setPen(unitColor_);
    p.drawStaticText(unitGeometry().topLeft(), unit_);
}

void FigureText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Kept layouts were made for the old font, so their widths and glyphs no longer hold.
        texts_.clear();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
