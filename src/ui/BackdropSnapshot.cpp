#include "ui/BackdropSnapshot.h"

#include <QBackingStore>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

BackdropSnapshot::BackdropSnapshot(QWidget* widget) : QObject(widget), widget_(widget) {
    watchAncestors();
}

void BackdropSnapshot::watchAncestors() {
    // Installing a filter twice on one object keeps one.
    for (QWidget* w = widget_; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        if (w->isWindow()) break;
    }
}

bool BackdropSnapshot::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::Show:
        drop();
        break;
    case QEvent::ParentChange:
        drop();
        watchAncestors();
        break;
    default:
        break;
    }
    return false;
}

void BackdropSnapshot::drop() {
    if (beneath_.isNull()) return;
    beneath_ = QImage();
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BackdropSnapshot::paint(QPainter& painter, const QPaintEvent& event,
                             const std::function<void(QPainter&)>& backdrop) {
    const auto drawHeld = [&] {
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), beneath_);
        painter.setCompositionMode(mode);
    };
    const auto drawBackdrop = [&] {
        if (backdrop) backdrop(painter);
    };
    QWidget* window = widget_->window();
    QBackingStore* store = window != widget_ ? window->backingStore() : nullptr;
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!store || !device || device != store->paintDevice() ||
        device->devType() != QInternal::Image) {
        // A grab or a render: ancestors draw beneath unless the widget is opaque.
        holds() ? drawHeld() : drawBackdrop();
        return;
    }
    auto* image = static_cast<QImage*>(device);
    const QRect at = painter.deviceTransform().mapRect(QRectF(widget_->rect())).toAlignedRect();
    if (holds()) {
        drawHeld();
        // Moved without a word to the filter: right again from the next frame on.
        if (at.topLeft() != at_ || at.size() != beneath_.size()) {
            drop();
            widget_->update();
        }
        return;
    }
    // Taken only when the ancestors drew all of it just now, and at the store's own pixels.
    if (event.region() != QRegion(widget_->rect()) || !image->rect().contains(at)) {
        drawBackdrop();
        return;
    }
    beneath_ = image->copy(at);
    beneath_.setDevicePixelRatio(widget_->devicePixelRatioF());
    if (backdrop) {
        QPainter layer(&beneath_);
        backdrop(layer);
    }
    at_ = at.topLeft();
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    drawHeld();
}
