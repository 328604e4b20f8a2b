#include "ui/FocusRing.h"

#include "ui/Palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVariant>

namespace FocusRing {
namespace {

const char* const kRadius = "focusRingRadius";

// Qt's focus frame follows its widget's geometry and stacking, in the widget's parent, with
// the style's margins around it; it only needs our drawing.
class Frame : public QFocusFrame {
public:
    explicit Frame(QWidget* parent = nullptr) : QFocusFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const QWidget* w = widget();
        if (!w) return;
        QPainter p(this);
        const qreal radius = w->property(kRadius).isValid() ? w->property(kRadius).toReal() : defaultRadius;
        // The frame lies `offset` around the control; the ring's stroke fills that band.
        const QRect control(mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
        FocusRing::paint(p, QRectF(control).adjusted(-offset + 0.75, -offset + 0.75, offset - 0.75, offset - 0.75),
                         radius + offset - 0.75);
    }
};

bool marksItsOwnFocus(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QLineEdit*>(w);
}

class Tracker : public QObject {
public:
    using QObject::QObject;
    QWidget* current() const { return frame_ ? frame_->widget() : nullptr; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
        auto* w = qobject_cast<QWidget*>(object);
        if (!w || !w->isWidgetType()) return false;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (event->type() == QEvent::FocusOut) {
            if (current() == w) {
                // A window that is only deactivated gets its ring back with its focus.
                keyboardFocused_ = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                                       ? QPointer<QWidget>(w)
                                       : nullptr;
                frame()->setWidget(nullptr);
            }
            return false;
        }
        bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) byKeyboard = keyboardFocused_ == w;
        if (byKeyboard && (w->focusPolicy() & Qt::TabFocus) && !marksItsOwnFocus(w))
            frame()->setWidget(w);
        else if (current())
            frame()->setWidget(nullptr);
        return false;
    }

private:
    Frame* frame() {
        if (!frame_) frame_ = new Frame;
        return frame_;
    }
    QPointer<Frame> frame_;
    QPointer<QWidget> keyboardFocused_;
};

QPointer<Tracker>& tracker() {
    static QPointer<Tracker> t;
    return t;
}

}  // namespace

void install() {
    if (tracker() || !qApp) return;
    tracker() = new Tracker(qApp);
    qApp->installEventFilter(tracker());
}

void setRadius(QWidget* control, qreal radius) { control->setProperty(kRadius, radius); }

QWidget* current() { return tracker() ? tracker()->current() : nullptr; }

void paint(QPainter& p, const QRectF& shape, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::makeWhite(0.5), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(shape, radius, radius);
    p.restore();
}

}  // namespace FocusRing
