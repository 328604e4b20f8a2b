/*
 * Fills the window and sidebar backgrounds in layers, each painted over the one before.
 */
#include "app/ui/Backdrops.h"

#include "app/ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>

void paintWindowBackdrop(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, QColor(16, 16, 20));
    painter.fillRect(rect, Palette::windowTint());
    // Runs corner to corner and is clear halfway, so colour gathers at the top left and bottom
    // right only.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, Palette::withOpacity(Palette::indigo(), 0.1));
    gradient.setColorAt(0.5, Qt::transparent);
    gradient.setColorAt(1.0, Palette::withOpacity(Palette::blue(), 0.08));
    painter.fillRect(rect, gradient);
}

void paintSidebarBackdrop(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, Palette::makeWhite(0.025));
    painter.fillRect(rect, Palette::sidebarFill());
}
