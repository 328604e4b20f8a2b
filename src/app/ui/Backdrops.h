#pragma once
// The backdrops behind the main window's content and its sidebar column. Linux has no window
// materials, so a dark base stands in for them; the design's tints and gradient go on top.
#include <QRectF>

class QPainter;

// Dark base, Palette::windowTint, then the indigo -> clear -> blue diagonal gradient.
void paintWindowBackdrop(QPainter& painter, const QRectF& rect);
// A faint lift standing in for the sidebar material, then Palette::sidebarFill.
void paintSidebarBackdrop(QPainter& painter, const QRectF& rect);
