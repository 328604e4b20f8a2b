#pragma once
// The two forms of the status item: a square icon in the desktop's tray, or, where the desktop
// has none, a small strip window of our own at the top right of the primary screen that draws
// the whole label. Both report a click with the place to open the popover from.
#include "menubar/StatusLabel.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

class QSystemTrayIcon;

class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows the figures; called at most once per event-loop turn.
    virtual void setValues(const StatusLabelValues& values) = 0;
    // The item's geometry on screen, or an empty rectangle when the host gives none.
    virtual QRect geometry() const = 0;
    // True when a click on the item itself (not the tray) is the anchor.
    virtual bool ownsWindow(const QWidget*) const { return false; }

Q_SIGNALS:
    // A click: `pointer` is where the pointer was at that moment.
    void activated(QPoint pointer);
};

// The square icon: the CPU and memory gauges as two bars, drawn at any size.
QImage renderGaugeIcon(int side, double cpu, double memory, qreal devicePixelRatio = 1);
// The whole label in the strip's colours.
void paintStatusLabel(QPainter& painter, const QVector<LabelSlot>& slots,
                      const StatusLabelValues& values, double height);

class TrayStatusItem : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;
    void setValues(const StatusLabelValues& values) override;
    QRect geometry() const override;
    // How many times the icon was redrawn; the tooltip alone changes more often.
    int iconRenders() const { return iconRenders_; }

private:
    QSystemTrayIcon* tray_;
    QString tooltip_;
    int iconKey_ = -1;
    int iconRenders_ = 0;
};

class StatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit StatusStrip(QWidget* parent = nullptr);
    void setValues(const StatusLabelValues& values);
    const StatusLabelValues& values() const { return values_; }
    QSize sizeHint() const override;
    static constexpr int stripHeight = 24;

Q_SIGNALS:
    void clicked(QPoint pointer);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void place();
    StatusLabelValues values_;
    QVector<LabelSlot> slots_;
};

class StripStatusItem : public StatusItem {
    Q_OBJECT
public:
    explicit StripStatusItem(QObject* parent = nullptr);
    ~StripStatusItem() override;
    void setValues(const StatusLabelValues& values) override;
    QRect geometry() const override;
    bool ownsWindow(const QWidget* w) const override { return w == strip_.get(); }
    StatusStrip* strip() const { return strip_.get(); }

private:
    std::unique_ptr<StatusStrip> strip_;
};
