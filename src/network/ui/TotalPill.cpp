/*
 * Paints titled figures on rounded, tinted tiles, either as a one-line pill or as a taller tile
 * with a symbol. setValue() in the shared base stores the text and requests a repaint, and the
 * subclass then draws from the stored title, tint and value. Each subclass fixes its height once,
 * in its constructor, from a size hint that adds up the margins and font heights its paintEvent()
 * uses, so the two must change together.
 */
#include "network/ui/TotalPill.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
QFont valueFont() { return Fonts::monospaced(10, QFont::DemiBold); }
QFont rateFont() { return Fonts::system(26, QFont::Bold); }
QFont tileTitleFont() { return Fonts::caption(); }

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, color);
}
}  // namespace

TintedFigure::TintedFigure(const QString& title, const QColor& tint, QWidget* parent)
    : QWidget(parent), title_(title), tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An unchanged value returns early and costs no repaint. The size hints do not depend on the
// value, so no new layout is needed.
void TintedFigure::setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    update();
}

TotalPill::TotalPill(const QString& title, const QColor& tint, QWidget* parent)
    : TintedFigure(title, tint, parent) {
    // Done here because in the base constructor the virtual call would not yet reach this class's
    // sizeHint().
    setFixedHeight(sizeHint().height());
}

QSize TotalPill::sizeHint() const {
    const int text =
        std::max(QFontMetrics(Fonts::caption()).height(), QFontMetrics(valueFont()).height());
    return {200, 8 + std::max(8, text) + 8};
}

void TotalPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, QRectF(rect()), 8, Palette::withOpacity(tint_, 0.08));
    const QRect inner = rect().adjusted(12, 8, -12, -8);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_);
    // center() is a whole pixel row, so 3.5 is the radius 4 less half a pixel: an inner height of
    // 15 from top 8 gives centre 15 and a dot from 11.5 to 19.5.
    p.drawEllipse(QRectF(inner.left(), inner.center().y() - 3.5, 8, 8));
    const QRect text = inner.adjusted(16, 0, 0, 0);
    p.setFont(Fonts::caption());
    p.setPen(Palette::textSecondary());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(valueFont());
    p.setPen(Palette::textPrimary());
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, value_);
}

NetworkRateTile::NetworkRateTile(const QString& symbol, const QString& title, const QColor& tint,
                                 QWidget* parent)
    : TintedFigure(title, tint, parent), symbol_(symbol) {
    setFixedHeight(sizeHint().height());
}

QSize NetworkRateTile::sizeHint() const {
    return {200, 12 + QFontMetrics(tileTitleFont()).height() + 4 +
                     QFontMetrics(rateFont()).height() + 12};
}

void NetworkRateTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, QRectF(rect()), 10, Palette::withOpacity(tint_, 0.08));
    const QRect inner = rect().adjusted(14, 12, -14, -12);
    const QFontMetrics header(tileTitleFont());
    const int symbolPx = header.height() - 2;
    p.drawPixmap(QPointF(inner.left(), inner.top() + 1),
                 Symbols::pixmap(symbol_, Palette::textSecondary(), symbolPx, devicePixelRatioF()));
    p.setFont(tileTitleFont());
    p.setPen(Palette::textSecondary());
    p.drawText(QRect(inner.left() + symbolPx + 4, inner.top(), inner.width(), header.height()),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    // The figure shrinks to at most 0.7 of its size before it would be cut.
    QFont font = rateFont();
    const QRect valueRect(inner.left(), inner.top() + header.height() + 4, inner.width(),
                          QFontMetrics(rateFont()).height());
    const int full = QFontMetrics(font).horizontalAdvance(value_);
    // A width of 172 and an advance of 200 scale by 0.86, so 30 px becomes 25; an advance of 300
    // stops at 0.7 and the elision below cuts the rest. The second test avoids dividing by zero
    // when a very narrow tile has a negative width and the text has no advance.
    if (full > valueRect.width() && full > 0)
        font.setPixelSize(
            std::max(1, int(font.pixelSize() * std::max(0.7, double(valueRect.width()) / full))));
    p.setFont(font);
    p.setPen(Palette::textPrimary());
    p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(value_, Qt::ElideRight, valueRect.width()));
}
