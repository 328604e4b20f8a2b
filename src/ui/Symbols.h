#pragma once
// Symbol images by the design's symbol names ("cpu", "gearshape", "chevron.left", ...), drawn
// from the Breeze icon theme that scripts/setup installs and tinted to one colour.
//
//   label->setPixmap(Symbols::pixmap("cpu", Palette::orange(), 16));
//   button->setIcon(Symbols::icon("arrow.clockwise", Palette::textPrimary(), 16));
//
// To add a symbol, add one line to the table in Symbols.cpp: { "design.name", "breeze-name" }.
// A name missing from the table is looked up as a Breeze name itself; an icon that cannot be
// found anywhere draws a neutral fallback, so a view never shows an empty hole.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Symbols {

// The theme icon name for a design symbol name (the table entry, or the name itself).
QString themeName(const QString& symbol);
// The SVG file that draws the symbol, or empty when the theme has none.
QString filePath(const QString& symbol);

// The symbol `px` device-independent pixels square, tinted `color`, at the screen's ratio.
QPixmap pixmap(const QString& symbol, const QColor& color, int px, qreal devicePixelRatio = 0);
QIcon icon(const QString& symbol, const QColor& color, int px = 16);

}  // namespace Symbols
