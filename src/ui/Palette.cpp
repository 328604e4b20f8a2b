/*
 * Defines the shared colours as functions, each returning a reference to a colour built on first
 * use. The helpers turn channel values and opacities into a QColor, and the macro wraps each
 * result in its accessor.
 */
#include "ui/Palette.h"

namespace Palette {

QColor makeWhite(double opacity) {
    QColor c(255, 255, 255);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QColor makeSRGB(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue));
}

// Scales the alpha the colour already has instead of replacing it: 0.6 at opacity 0.5 becomes 0.3.
QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

namespace {
// Dividing by 255.0 keeps the fractions that integer division would lose: 132 becomes about 0.518.
// The colour starts opaque, so the opacity given is its final alpha.
QColor srgb8(int r, int g, int b, double opacity = 1.0) {
    return withOpacity(makeSRGB(r / 255.0, g / 255.0, b / 255.0), opacity);
}
}  // namespace

// Function-local statics: built once, safe against concurrent first use.
#define PALETTE_COLOR(name, expr)     \
    const QColor& name() {            \
        static const QColor c = expr; \
        return c;                     \
    }

PALETTE_COLOR(textPrimary, makeWhite(0.92))
PALETTE_COLOR(textSecondary, srgb8(235, 235, 245, 0.6))
PALETTE_COLOR(textTertiary, srgb8(235, 235, 245, 0.34))
PALETTE_COLOR(cardFill, makeWhite(0.045))
PALETTE_COLOR(cardBorder, makeWhite(0.08))
PALETTE_COLOR(hairline, makeWhite(0.10))
PALETTE_COLOR(track, makeWhite(0.12))
PALETTE_COLOR(sidebarFill, makeWhite(0.02))
PALETTE_COLOR(windowTint, srgb8(28, 27, 34, 0.55))
PALETTE_COLOR(blue, srgb8(10, 132, 255))
PALETTE_COLOR(pink, srgb8(255, 55, 95))
PALETTE_COLOR(orange, srgb8(255, 159, 10))
PALETTE_COLOR(green, srgb8(48, 209, 88))
PALETTE_COLOR(yellow, srgb8(255, 214, 10))
PALETTE_COLOR(teal, srgb8(90, 200, 250))
PALETTE_COLOR(cyan, srgb8(100, 210, 255))
PALETTE_COLOR(indigo, srgb8(94, 92, 230))
PALETTE_COLOR(gray, srgb8(152, 152, 159))

#undef PALETTE_COLOR

}  // namespace Palette
