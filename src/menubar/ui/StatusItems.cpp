/*
 * Shows processor, memory, network and battery readings in one of two forms: a system tray icon
 * with a tooltip, or a frameless strip at the top right of the primary screen. Either form is fed
 * through setValues(), which compares the new readings with the last ones and skips work that
 * would change nothing visible. The tray form renders small gauge images, while the strip lays out
 * label slots and paints them in its paint event. Clicks travel the other way, as activated() with
 * a global position.
 */
#include "menubar/ui/StatusItems.h"

#include "menubar/ui/PopoverControls.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace {
// Maps a reading to a whole number from 0 to 100: 42.5 gives 43, -3 gives 0. NaN and infinities
// are caught first, because clamp passes NaN through and lround has no defined result for it.
int roundedPercent(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::lround(std::clamp(v, 0.0, 100.0)));
}
}  // namespace

// The image holds side * dpr pixels, but drawing uses logical units: side 22 at dpr 2 gives 44 by
// 44 pixels addressed as 22 by 22. The ratio must be set before the painter is opened on the
// image.
QImage renderGaugeIcon(int side, double cpu, double memory, qreal dpr) {
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has uninitialized pixels, so the clear is needed before blending.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const GaugeIconShapes g = gaugeIconShapes(side, cpu, memory);
    const double r = std::max(1.0, g.cpuTrack.width() / 4);
    // A mid-grey track with a dark outline reads on light and dark panels alike.
    p.setPen(QPen(QColor(0, 0, 0, 140), side >= 32 ? 1.5 : 1));
    p.setBrush(QColor(160, 160, 166, 110));
    p.drawRoundedRect(g.cpuTrack, r, r);
    p.drawRoundedRect(g.memoryTrack, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(PopoverPalette::orange());
    if (g.cpuFill.height() > 0) p.drawRoundedRect(g.cpuFill, r, r);
    p.setBrush(PopoverPalette::green());
    if (g.memoryFill.height() > 0) p.drawRoundedRect(g.memoryFill, r, r);
    return image;
}

// Draws each slot at its horizontal position, centred on the given height. The painter's font, pen
// and antialiasing hint are left changed, so a caller that draws afterwards must set its own.
void paintStatusLabel(QPainter& p, const QVector<LabelSlot>& slots, const StatusLabelValues& v,
                      double height) {
    const QColor primary = Palette::makeWhite(0.92);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont letterFont = Fonts::system(9, QFont::Bold);
    const QFont valueFont = Fonts::system(11, QFont::DemiBold);
    const QFont rateFont = Fonts::monospaced(9);
    const double cy = height / 2;
    for (const LabelSlot& s : slots) {
        const QRectF r = s.rect;
        switch (s.element) {
            case LabelElement::cpuGauge:
            case LabelElement::memoryGauge: {
                const bool isCpu = s.element == LabelElement::cpuGauge;
                p.setFont(letterFont);
                p.setPen(Palette::withOpacity(primary, 0.5));
                // The letter gets what remains after gap 4, sparkline 26, gap 4 and value 18. In a
                // slot 62 wide that is 10, so the sparkline spans x+14 to x+40 and the value x+44
                // to x+62. These numbers recur below and must change together.
                const double letterW = r.width() - (4 + 26 + 4 + 18);
                p.drawText(QRectF(r.x(), 0, letterW, height), Qt::AlignCenter,
                           isCpu ? QStringLiteral("C") : QStringLiteral("M"));
                const QRectF spark(r.x() + letterW + 4, cy - 7, 26, 14);
                QPen pen(Palette::makeWhite(0.88), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                pen.setMiterLimit(10);
                p.setPen(pen);
                const QVector<QPointF> pts =
                    sparklinePoints(isCpu ? v.cpuHistory : v.memoryHistory, spark.width(),
                                    spark.height(), sparklineSamples);
                QPolygonF line;
                // The points are relative to the sparkline's own box, so they are shifted to its
                // place in the label.
                for (const QPointF& pt : pts) line << pt + spark.topLeft();
                p.drawPolyline(line);
                p.setFont(valueFont);
                p.setPen(primary);
                p.drawText(QRectF(spark.right() + 4, 0, 18, height),
                           Qt::AlignRight | Qt::AlignVCenter,
                           statItemText(isCpu ? v.cpu : v.memory));
                break;
            }
            case LabelElement::separator:
                p.fillRect(QRectF(r.x(), cy - 6, 1, 12), Palette::makeWhite(0.22));
                break;
            case LabelElement::rates: {
                p.setFont(rateFont);
                p.setPen(Palette::withOpacity(primary, 0.62));
                const QFontMetricsF fm(rateFont);
                const double lh = fm.height();
                // Centres two text lines with a gap of 1 between them: with height 24 and line
                // height 11, the first starts at 0.5 and the second at 12.5.
                const double top = cy - (2 * lh + 1) / 2;
                // The box reaches 8 beyond the slot's left edge while the right edge stays fixed;
                // text is elided to that same widened width.
                p.drawText(
                    QRectF(r.x() - 8, top, r.width() + 8, lh), Qt::AlignRight | Qt::AlignVCenter,
                    fm.elidedText(downloadRateText(v.download), Qt::ElideRight, r.width() + 8));
                p.drawText(QRectF(r.x() - 8, top + lh + 1, r.width() + 8, lh),
                           Qt::AlignRight | Qt::AlignVCenter,
                           fm.elidedText(uploadRateText(v.upload), Qt::ElideRight, r.width() + 8));
                break;
            }
            case LabelElement::batteryTime:
                // The time is optional, and this check protects the dereference below.
                if (!v.batteryTime) break;
                p.setFont(letterFont);
                p.setPen(Palette::withOpacity(primary, 0.5));
                p.drawText(QRectF(r.x(), 0, 7, height), Qt::AlignCenter, QStringLiteral("B"));
                p.setFont(valueFont);
                p.setPen(Palette::withOpacity(primary, 0.72));
                p.drawText(QRectF(r.x() + 11, 0, 30, height), Qt::AlignLeft | Qt::AlignVCenter,
                           *v.batteryTime);
                break;
        }
    }
}

TrayStatusItem::TrayStatusItem(QObject* parent)
    : StatusItem(parent), tray_(new QSystemTrayIcon(this)) {
    // Only a plain or double click is forwarded; context and middle clicks are dropped. The signal
    // carries no position, so the cursor's is used.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT activated(QCursor::pos());
            });
}

TrayStatusItem::~TrayStatusItem() { tray_->hide(); }

void TrayStatusItem::setValues(const StatusLabelValues& v) {
    // Both parts lie in 0 to 100, so the factor 101 gives each pair its own key: 49 and 100 make
    // 5049, 50 and 0 make 5050. A factor of 100 would merge those two. Changes below a whole
    // percent do not redraw the icon.
    const int key = roundedPercent(v.cpu) * 101 + roundedPercent(v.memory);
    if (key != iconKey_) {
        iconKey_ = key;
        ++iconRenders_;
        QIcon icon;
        for (int side : {22, 32, 64})
            icon.addPixmap(QPixmap::fromImage(renderGaugeIcon(side, v.cpu, v.memory)));
        tray_->setIcon(icon);
    }
    const QString tip = statusTooltip(v);
    if (tip != tooltip_) {
        tooltip_ = tip;
        tray_->setToolTip(tip);
    }
    // Shown last, so the icon and tooltip are already in place when it first appears.
    if (!tray_->isVisible()) tray_->show();
}

QRect TrayStatusItem::geometry() const { return tray_->geometry(); }

StatusStrip::StatusStrip(QWidget* parent)
    // Managed by the window manager, which keeps a stays-on-top window above the others (a
    // window it does not manage would disappear under the next window it raises).
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pellmont Status"));
    setCursor(Qt::PointingHandCursor);
    // Gives sizeHint() a usable width before the first setValues(), laid out without the battery
    // time.
    slots_ = labelLayout(
        labelElements(false),
        QFontMetricsF(Fonts::system(9, QFont::Bold)).horizontalAdvance(QLatin1Char('M')),
        stripHeight);
}

QSize StatusStrip::sizeHint() const { return {int(std::ceil(labelWidth(slots_))), stripHeight}; }

void StatusStrip::setValues(const StatusLabelValues& v) {
    // Equal values still go through while the strip is hidden, since this call is also what shows
    // it.
    if (v == values_ && isVisible()) return;
    // Must be worked out before values_ is overwritten. Only the battery time appearing or
    // disappearing changes the set of slots; a new text in an existing slot does not.
    const bool widthChanges =
        v.batteryTime.has_value() != values_.batteryTime.has_value() || slots_.isEmpty();
    values_ = v;
    if (widthChanges || !isVisible()) {
        slots_ = labelLayout(
            labelElements(v.batteryTime.has_value()),
            QFontMetricsF(Fonts::system(9, QFont::Bold)).horizontalAdvance(QLatin1Char('M')),
            stripHeight);
        place();
    }
    if (!isVisible()) show();
    update();
}

// Fixes the size even without a screen, then aligns the strip with the top right of the area left
// free by panels. QRect::right() is left + width - 1, hence the + 1: for an area 1920 wide
// starting at 0 and a strip of 212, x is 1708.
void StatusStrip::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize s = sizeHint();
    setFixedSize(s);
    if (!screen) return;
    const QRect a = screen->availableGeometry();
    move(a.right() + 1 - s.width(), a.top());
}

void StatusStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), PopoverPalette::panelBase());
    p.fillRect(QRect(0, height() - 1, width(), 1), PopoverPalette::panelBorder());
    paintStatusLabel(p, slots_, values_, height());
}

void StatusStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Q_EMIT clicked(e->globalPosition().toPoint());
}

// The strip is a top-level widget with no parent to delete it, so the unique_ptr owns it. Its
// click signal is wired straight to activated().
StripStatusItem::StripStatusItem(QObject* parent)
    : StatusItem(parent), strip_(std::make_unique<StatusStrip>()) {
    connect(strip_.get(), &StatusStrip::clicked, this, &StatusItem::activated);
}

StripStatusItem::~StripStatusItem() = default;

void StripStatusItem::setValues(const StatusLabelValues& v) { strip_->setValues(v); }

// Asked of the display server: once the window manager has reparented the strip, the position
// Qt last recorded can be the one inside the manager's frame.
QRect StripStatusItem::geometry() const {
    return {strip_->mapToGlobal(QPoint(0, 0)), strip_->size()};
}
