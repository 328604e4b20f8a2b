/*
 * Stateless geometry for placing the main window. A stored text goes through parse and then the
 * size check in restoredFrame; a rectangle to be placed goes through fitted, which asks screenFor
 * for an area and clamps size and position to it. fittedWithFrame wraps fitted for a content
 * rectangle with margins.
 */
#include "app/WindowFrame.h"

#include <QStringList>

#include <algorithm>
#include <climits>

namespace WindowFrame {

QString format(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    // Summed in 64 bits, since x 2147483000 with width 1280 would overflow an int.
    if (qint64(values[0]) + values[2] > INT_MAX || qint64(values[1]) + values[3] > INT_MAX)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

std::optional<QRect> restoredFrame(const std::optional<QString>& stored) {
    if (!stored) return std::nullopt;
    const std::optional<QRect> frame = parse(*stored);
    if (!frame) return std::nullopt;
    // A frame exactly at the minimum stays.
    if (frame->width() < minimumSize.width()) return std::nullopt;
    if (frame->height() < minimumSize.height()) return std::nullopt;
    return frame;
}

QRect centred(const QSize& size, const QRect& available) {
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    // A 1280 wide size centred on a 1024 wide area at 0 starts at -128, so it is moved to 0 and
    // overhangs only on the right.
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

QRect screenFor(const QRect& frame, const QList<QRect>& availableScreens) {
    if (availableScreens.isEmpty()) return {};
    QRect area = availableScreens.first();
    qint64 best = 0;
    for (const QRect& screen : availableScreens) {
        const QRect common = screen.intersected(frame);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // The comparison is strict: equal overlaps keep the earlier screen, and no overlap at all
        // keeps the first.
        if (overlap > best) best = overlap, area = screen;
    }
    return area;
}

QRect fittedWithFrame(const QRect& content, const QMargins& margins,
                      const QList<QRect>& availableScreens, const QSize& minimum) {
    if (availableScreens.isEmpty()) return content;
    // The minimum is a content size, so it grows by the margins too before it is compared with the
    // outer rectangle.
    return fitted(content.marginsAdded(margins), availableScreens, minimum.grownBy(margins))
        .marginsRemoved(margins);
}

QSize minimumOn(const QRect& available, const QSize& minimum, const QMargins& margins) {
    if (available.isEmpty()) return minimum;
    const QSize room = available.size().shrunkBy(margins);
    // An area of 1024x768 with 30 of title bar leaves 1024x738, so a minimum of 1080x720 becomes
    // 1024x720. Margins larger than the area still give 1x1.
    return minimum.boundedTo(room).expandedTo(QSize(1, 1));
}

QRect fitted(const QRect& frame, const QList<QRect>& availableScreens, const QSize& minimum) {
    if (availableScreens.isEmpty()) return frame;
    const QRect area = screenFor(frame, availableScreens);
    // A width of 900 with minimum 1080 becomes 1080 on a 1920 wide area, but 1024 on a 1024 wide
    // one.
    const int width =
        std::max(std::min(frame.width(), area.width()), std::min(minimum.width(), area.width()));
    const int height = std::max(std::min(frame.height(), area.height()),
                                std::min(minimum.height(), area.height()));
    // The width never exceeds the area's, so the upper bound is not below the lower one, as
    // std::clamp requires.
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - height);
    return QRect(x, y, width, height);
}

}  // namespace WindowFrame
