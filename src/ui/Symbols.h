#pragma once
// Symbol images by the design's symbol names ("cpu", "gearshape", "chevron.left", ...), drawn
// from monochrome icons made to be recoloured and tinted to one colour: the freedesktop
// "-symbolic" icons of the Adwaita theme (scripts/setup installs it), found through Qt's icon
// theme lookup, and a few SVGs of our own (resources/symbols) where no symbolic icon fits.
//
//   label->setPixmap(Symbols::pixmap("cpu", Palette::orange(), 16));
//   button->setIcon(Symbols::icon("arrow.clockwise", Palette::textPrimary(), 16));
//
// To add a symbol, add one line to the table in Symbols.cpp: { "design.name", "icon-name-symbolic" },
// or { "design.name", nullptr } with resources/symbols/design.name.svg beside the others. Two
// symbols never share an image. A name missing from the table, or an icon the machine lacks,
// draws a neutral ringed dot, so a view never shows an empty hole.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace Symbols {

// Every symbol name of the table.
QStringList names();
// The icon theme the symbols come from.
QString iconTheme();
// The freedesktop icon name that draws the symbol, or empty for one of our own SVGs and for a
// name the table lacks.
QString themeName(const QString& symbol);
// The SVG file that draws the symbol (a resource path for our own ones), or empty when there is
// none on this machine.
QString filePath(const QString& symbol);
// True when the symbol is drawn from its own image, not the fallback dot.
bool resolves(const QString& symbol);

// The symbol `px` device-independent pixels square, tinted `color`, at the screen's ratio.
QPixmap pixmap(const QString& symbol, const QColor& color, int px, qreal devicePixelRatio = 0);
QIcon icon(const QString& symbol, const QColor& color, int px = 16);

}  // namespace Symbols
