/*
 * Builds the card that monitor pages fill, and the row with a large percentage inside it. A card
 * raises a demand when it is shown and withdraws it when it is hidden or destroyed, with onScreen_
 * keeping the two calls paired. In the row, a new value only sets a counter's target, and the
 * counter's callback writes the figure's text.
 */
#include "ui/MonitorCard.h"

#include "core/DemandFlags.h"
#include "core/Formatters.h"
#include "ui/Components.h"
#include "ui/BaselineRow.h"
#include "ui/FigureText.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/LiveGraphStyle.h"
#include "ui/Symbols.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

MonitorCard::MonitorCard(const QString& title, const QString& symbol, const QColor& accent,
                         int spacing, DemandFlags* demand, QWidget* parent)
    : GlassCard(16, parent), accent_(accent), demand_(demand) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(20, 20, 20, 20);
    stack_->setSpacing(spacing);
    titleRow_ = new QHBoxLayout;
    titleRow_->setContentsMargins(0, 0, 0, 0);
    titleRow_->addWidget(makeSymbolLabel(symbol, title, Fonts::headline(), accent));
    titleRow_->addStretch(1);
    stack_->addLayout(titleRow_);
}

// A card destroyed while on show still withdraws its demand, so a non-null demand_ has to outlive
// it.
MonitorCard::~MonitorCard() { leaveScreen(); }

// Does nothing unless the card is on screen, so a hide followed by destruction withdraws the
// demand once.
void MonitorCard::leaveScreen() {
    if (!onScreen_) return;
    onScreen_ = false;
    if (demand_) demand_->demand(DemandFlags::Consumer::page, false);
    disappeared();
}

void MonitorCard::showEvent(QShowEvent* event) {
    GlassCard::showEvent(event);
    // Spontaneous events come from the window system, as when a window is minimised or restored.
    // Both handlers skip them, so the demand stays as it was.
    if (event->spontaneous() || onScreen_) return;
    onScreen_ = true;
    if (demand_) demand_->demand(DemandFlags::Consumer::page, true);
    appeared();
}

void MonitorCard::hideEvent(QHideEvent* event) {
    GlassCard::hideEvent(event);
    if (event->spontaneous()) return;
    leaveScreen();
}

QWidget* makeSymbolLabel(const QString& symbol, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The icon is as high as a line of the label's font, so it scales with the text beside it.
    const int px = QFontMetrics(font).height();
    auto* icon = new QLabel(box);
    icon->setPixmap(Symbols::pixmap(symbol, color, px));
    row->addWidget(icon);
    row->addWidget(makeLabel(text, font, color, box));
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

// The callback reaches value_ through show(), so value_ must exist before the counter first calls
// back.
UsageFigureRow::UsageFigureRow(QWidget* parent)
    : QWidget(parent),
      count_(new CountingValue(
          this, [this](double v) { show(v); }, 1)) {
    auto* row = new BaselineRow(this);
    value_ = new FigureText(QStringLiteral("0"), LiveGraphStyle::bigFigure(),
                            Palette::textPrimary(), this);
    // The unit is drawn by the figure itself, in room kept for "100": a change of digit count
    // moves nothing else in the page.
    value_->setUnit(QStringLiteral("%"), LiveGraphStyle::title3(), Palette::textSecondary(),
                    std::max(0, row->spacing()));
    value_->reserveWidthFor(QStringLiteral("100"));
    row->addWidget(value_);
    row->addStretch();
    row->addWidget(
        makeLabel(QStringLiteral("Last 60s"), Fonts::caption(), Palette::textTertiary(), this));
}

void UsageFigureRow::setValue(double percent) { count_->setTarget(percent); }

// Rounded to a whole number, so 42.6 shows as 43 and few distinct texts need laying out.
void UsageFigureRow::show(double percent) { value_->setText(formatC("%.0f", percent)); }

// The digits on show, without the unit; they need not equal the target last passed to setValue().
QString UsageFigureRow::valueText() const { return value_->text(); }
