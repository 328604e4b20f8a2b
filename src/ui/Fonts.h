#pragma once
// The one place where text sizes become fonts. Sizes are device-independent pixels, so a
// 13 pt design size is 13 px: Fonts::system(13), Fonts::system(16, QFont::DemiBold),
// Fonts::monospaced(13, QFont::Medium). Fractional sizes (13.5) round to whole pixels.
#include <QFont>

namespace Fonts {

// The interface face (Inter where installed, else the desktop's default face).
QFont system(double px, QFont::Weight weight = QFont::Normal);
// The monospaced variant, for values shown with `mono`.
QFont monospaced(double px, QFont::Weight weight = QFont::Normal);

// Design text styles.
inline QFont body() { return system(13); }
inline QFont headline() { return system(13, QFont::DemiBold); }
inline QFont caption() { return system(10); }

// Applies the interface face at body size as the application default.
void installApplicationFont();

}  // namespace Fonts
