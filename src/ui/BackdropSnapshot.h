#pragma once
// What lies beneath a widget that repaints often (a counting figure, a live graph), taken from
// the window's backing store the last time its ancestors drew there. While it holds, the widget
// paints opaque, so Qt no longer repaints the window, the page and the card beneath it on each
// of its frames: each of those costs a painter and a pass over the widget's area.
//
//   void Graph::paintEvent(QPaintEvent* e) {
//       QPainter p(this);
//       snapshot_->paint(p, *e, [&](QPainter& q) { drawFrameAndGrid(q); });  // first
//       ...
//   }
//
// It is retaken after anything that can change what lies beneath: the widget or an ancestor
// moving (a scroll) or resizing, a change of palette or style, the widget being shown again.
#include <QImage>
#include <QObject>
#include <QPoint>

#include <functional>

class QPainter;
class QPaintEvent;
class QWidget;

class BackdropSnapshot : public QObject {
public:
    explicit BackdropSnapshot(QWidget* widget);
    // Draws what lies beneath, or, on a paint over ancestors that drew the whole widget just
    // now, takes it for the frames to come. `backdrop`, what the widget draws first and the
    // same at every frame of its size (a graph's frame and grid), is drawn too: it is kept with
    // what lies beneath, so that a frame copies both at once.
    void paint(QPainter& painter, const QPaintEvent& event,
               const std::function<void(QPainter&)>& backdrop = {});
    bool holds() const { return !beneath_.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drop();
    void watchAncestors();

    QWidget* widget_;
    QImage beneath_;
    QPoint at_;  // the widget's place in the backing store when taken
};
