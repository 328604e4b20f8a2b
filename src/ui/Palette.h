#pragma once
// The fixed colours of the dark look. Each is built once, on first use, and never changes.
//
//   label->setStyleSheet(...) is not used for these; paint with them or set them on a
//   QPalette, e.g. painter.fillRect(r, Palette::cardFill());
#include <QColor>

namespace Palette {

// White at the given opacity (0...1).
QColor makeWhite(double opacity);
// An opaque sRGB colour from components between 0 and 1 (8-bit value / 255).
QColor makeSRGB(double red, double green, double blue);

const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary();
const QColor& cardFill();
const QColor& cardBorder();
const QColor& hairline();
const QColor& track();
const QColor& sidebarFill();
const QColor& windowTint();
const QColor& blue();
const QColor& pink();
const QColor& orange();
const QColor& green();
const QColor& yellow();
const QColor& teal();
const QColor& cyan();
const QColor& indigo();
const QColor& gray();

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

}  // namespace Palette
