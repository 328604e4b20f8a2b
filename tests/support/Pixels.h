#pragma once
// Looking at what a view drew.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace Pixels {

inline bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           90;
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

namespace Pixels {

// The mean x of the near-white pixels of `image` (a switch's knob), or −1 when there are none.
inline double whiteCentreX(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 250 && c.green() > 250 && c.blue() > 250) {
                sum += x;
                ++count;
            }
        }
    return count ? sum / count : -1;
}

}  // namespace Pixels

namespace Pixels {

// The largest difference of any colour channel between two images of one size (256 when their
// sizes differ).
inline int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                          std::abs(qBlue(pa) - qBlue(pb))});
        }
    return largest;
}

}  // namespace Pixels
