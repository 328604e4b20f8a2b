#include "ui/FocusRing.h"

#include "ui/Palette.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QVariant>

namespace FocusRing {
namespace {

const char* const kRadius = "focusRingRadius";

// The ring's own widget, above the control and as large as it plus the ring's band, in the
// nearest ancestor with room for the band (a control flush with its row's edge would lose
// that side of the ring), never outside a scrolled viewport. It follows the geometry of the
// control and of every widget between the two. (Qt's QFocusFrame masks all but a rectangular
// band, which cuts a rounded ring's corners away.)
class Frame : public QWidget {
public:
    Frame() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    QWidget* widget() const { return widget_; }
    void setWidget(QWidget* w) {
        for (const QPointer<QWidget>& watched : chain_)
            if (watched) watched->removeEventFilter(this);
        chain_.clear();
        widget_ = w && w->parentWidget() && !w->isWindow() ? w : nullptr;
        if (!widget_) {
            hide();
            return;
        }
        QWidget* host = widget_->parentWidget();
        chain_ << widget_;
        while (!host->isWindow() && !qobject_cast<QAbstractScrollArea*>(host->parentWidget()) &&
               !host->rect().contains(ringRect(host))) {
            chain_ << host;
            host = host->parentWidget();
        }
        for (QWidget* watched : chain_) watched->installEventFilter(this);
        if (parentWidget() != host) setParent(host);
        place();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                place();
                break;
            case QEvent::ParentChange:
                if (object == widget_) setWidget(widget_);
                break;
            default:
                break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!widget_) return;
        QPainter p(this);
        const qreal radius = widget_->property(kRadius).isValid()
                                 ? widget_->property(kRadius).toReal()
                                 : defaultRadius;
        // The stroke fills the band of `offset` pixels around the control.
        FocusRing::paint(p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
                         radius + offset - 0.75);
    }

private:
    QRect ringRect(const QWidget* host) const {
        return QRect(widget_->mapTo(host, QPoint(0, 0)), widget_->size())
            .adjusted(-offset, -offset, offset, offset);
    }
    void place() {
        if (!widget_ || !widget_->isVisible() || !parentWidget()) {
            hide();
            return;
        }
        setGeometry(ringRect(parentWidget()));
        show();
        raise();
        update();
    }
    QPointer<QWidget> widget_;
    QList<QPointer<QWidget>> chain_;
};

// Lists mark their current row, text fields their cursor. A plain scroller (a page, which
// takes the focus to scroll by the keys) is marked like a control.
bool marksItsOwnFocus(const QWidget* w) {
    return qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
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
                keyboardFocused_ =
                    reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                        ? QPointer<QWidget>(w)
                        : nullptr;
                frame()->setWidget(nullptr);
            }
            return false;
        }
        bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            byKeyboard = keyboardFocused_ == w;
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
