#pragma once
// Looking at what a view drew.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace Pixels {

inline bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
}

// Whether any pixel of `area` has about the colour `c`.
inline bool anyNear(const QImage& image, const QRect& area, const QColor& c) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (near(image.pixelColor(x, y), c)) return true;
    return false;
}

}  // namespace Pixels
