#include "ui/FigureText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {
// Live figures take few distinct texts (a percentage: 101); the bound only keeps a figure fed
// ever-new texts from growing.
constexpr qsizetype kMaxTexts = 256;
}  // namespace

FigureText::FigureText(const QString& text, const QFont& font, const QColor& color,
                       QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const QStaticText& FigureText::laidOut(const QString& text) const {
    auto it = texts_.find(text);
    if (it != texts_.end()) return *it;
    if (texts_.size() >= kMaxTexts) texts_.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font());
    return *texts_.insert(text, laid);
}

int FigureText::widthOf(const QString& text) const {
    return int(std::ceil(laidOut(text).size().width()));
}

void FigureText::setText(const QString& text) {
    if (text == text_) return;
    const bool sameWidth = widthOf(text) == widthOf(text_);
    text_ = text;
    if (!sameWidth) updateGeometry();
    update();
}

QSize FigureText::sizeHint() const { return {widthOf(text_), QFontMetrics(font()).height()}; }

void FigureText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    p.drawStaticText(QPointF(0, 0), laidOut(text_));
}

void FigureText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        texts_.clear();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
