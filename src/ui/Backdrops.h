#pragma once
// The backdrops behind the main window's content and its sidebar column. Linux has no window
// materials, so a dark base stands in for them; the design's tints and gradient go on top.
#include <QRectF>

class QPainter;
class QImage;
class QRect;
class QSize;

// Dark base, Palette::windowTint, then the indigo -> clear -> blue diagonal gradient.
void paintWindowBackdrop(QPainter& painter, const QRectF& rect);
// The same backdrop for a window of `size`, drawn once into `cache` (remade when the size or
// pixel ratio changes) and blitted for the exposed `rect`: the gradient is costly to refill
// under every live figure's repaint.
void paintCachedWindowBackdrop(QPainter& painter, const QRect& rect, const QSize& size, qreal dpr,
                               QImage& cache);
// A faint lift standing in for the sidebar material, then Palette::sidebarFill.
void paintSidebarBackdrop(QPainter& painter, const QRectF& rect);
