/*
 * Draws the popover's small controls with QPainter and keeps its colours as shared constants.
 * State comes in through setters, which return early when nothing changed and otherwise store the
 * value and ask for a repaint; paintEvent() then draws from the stored fields. Input goes the
 * other way: the switch and the slider only call their callback and leave their own value alone,
 * so the picture changes when the owner sets the value back. Hover is not stored at all but worked
 * out from the pointer during painting.
 */
#include "menubar/ui/PopoverControls.h"

#include "menubar/PopoverFigures.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace PopoverPalette {
namespace {
// Scales 0 to 255 channels to the 0 to 1 range, so 235 becomes about 0.92. The divisor must stay a
// floating-point number: integer division would turn every channel below 255 into 0.
QColor srgb8(int r, int g, int b, double opacity = 1) {
    return Palette::withOpacity(Palette::makeSRGB(r / 255.0, g / 255.0, b / 255.0), opacity);
}
}  // namespace

// Each use defines an accessor around a function-local static, so the colour is built on the first
// call rather than at program load, and the returned reference stays valid for later calls. Commas
// in the expression must sit inside parentheses, or the preprocessor splits it into extra
// arguments.
#define POPOVER_COLOR(name, expr)     \
    const QColor& name() {            \
        static const QColor c = expr; \
        return c;                     \
    }
POPOVER_COLOR(textPrimary, Palette::makeWhite(0.92))
POPOVER_COLOR(textSecondary, srgb8(235, 235, 245, 0.6))
POPOVER_COLOR(textTertiary, srgb8(235, 235, 245, 0.32))
POPOVER_COLOR(sectionLabel, srgb8(235, 235, 245, 0.42))
POPOVER_COLOR(separator, Palette::makeWhite(0.09))
POPOVER_COLOR(cardFill, Palette::makeWhite(0.06))
POPOVER_COLOR(hoverFill, Palette::makeWhite(0.11))
POPOVER_COLOR(track, Palette::makeWhite(0.14))
POPOVER_COLOR(panelBorder, Palette::makeWhite(0.14))
// sRGB (34,34,38) at 0.72 over the dark backdrop it was meant to tint.
POPOVER_COLOR(panelBase, srgb8(30, 30, 33))
POPOVER_COLOR(orange, srgb8(255, 159, 10))
POPOVER_COLOR(green, srgb8(48, 209, 88))
POPOVER_COLOR(blue, srgb8(10, 132, 255))
POPOVER_COLOR(indigo, srgb8(94, 92, 230))
POPOVER_COLOR(cyan, srgb8(100, 210, 255))
#undef POPOVER_COLOR
}  // namespace PopoverPalette

PopLabel::PopLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PopLabel::setText(const QString& text) {
    if (text == text_) return;
    // Despite its name this is also true for a narrower text, since either changes the size hint.
    // It has to be measured before text_ is overwritten. A value that changes at equal width, such
    // as one digit for another in a font with even digits, costs a repaint but no new layout;
    // wrapped text always asks for one because its line count may differ.
    const bool wider = wraps_ || QFontMetrics(font_).horizontalAdvance(text) !=
                                     QFontMetrics(font_).horizontalAdvance(text_);
    text_ = text;
    if (wider) updateGeometry();
    // Whether the text is cut depends on the text, the font, the wrapping and the width, so each
    // of those changes checks the tooltip again.
    showWholeTextWhenCut();
    update();
}

void PopLabel::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void PopLabel::setLabelFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    updateGeometry();
    showWholeTextWhenCut();
    update();
}

void PopLabel::setWraps(bool wraps) {
    if (wraps == wraps_) return;
    wraps_ = wraps;
    // A wrapped label may grow past its one-line hint, so its height is no longer fixed, and the
    // policy's height-for-width flag follows the same switch as hasHeightForWidth().
    QSizePolicy policy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    updateGeometry();
    showWholeTextWhenCut();
}

bool PopLabel::isElided() const {
    if (wraps_) return false;
    // elidedText() hands back the text unchanged when it fits, so any difference means it was cut.
    return QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()) != text_;
}

int PopLabel::heightForWidth(int width) const {
    const QFontMetrics fm(font_);
    if (!wraps_) return fm.height();
    // The rectangle is made practically endless in height so that only the width limits the
    // wrapping. A width of 0 or less is measured as 1, and an empty text still takes one line.
    return std::max(fm.height(), fm.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                                 Qt::TextWordWrap, text_)
                                     .height());
}

void PopLabel::showWholeTextWhenCut() {
    const QString tip = isElided() ? text_ : QString();
    // setToolTip() sends a change event on every call, so it is called only for a real change.
    if (toolTip() != tip) setToolTip(tip);
}

void PopLabel::resizeEvent(QResizeEvent*) { showWholeTextWhenCut(); }

QSize PopLabel::sizeHint() const {
    const QFontMetrics fm(font_);
    // One spare pixel keeps a label laid out at exactly this width from being elided by rounding.
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

// A minimum width of 0 lets a layout squeeze the label, which then elides instead of pushing its
// row wider.
QSize PopLabel::minimumSizeHint() const { return {0, QFontMetrics(font_).height()}; }

void PopLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    if (wraps_) {
        // Only the horizontal half of alignment_ is used here; the default vertical centring would
        // otherwise be combined with the top alignment that wrapped text needs.
        p.drawText(rect(),
                   int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap,
                   text_);
        return;
    }
    const QString shown = QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), int(alignment_) | Qt::TextSingleLine, shown);
}

PopSymbol::PopSymbol(const QString& symbol, int px, const QColor& color, QSize frame,
                     QWidget* parent)
    : QWidget(parent), symbol_(symbol), px_(px), color_(color) {
    setFixedSize(frame);
}

void PopSymbol::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void PopSymbol::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void PopSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap pm = Symbols::pixmap(symbol_, color_, px_, devicePixelRatioF());
    // The pixmap's size is in device pixels and the frame's in logical ones. At a ratio of 2, a
    // pixmap 28 pixels wide counts as 14, so in a frame 22 wide it starts at x = 4.
    const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

PopSeparator::PopSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void PopSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At a width of 360 the line runs from 14 to 346; below 28 the width is held at 0 and nothing
    // is drawn.
    p.fillRect(QRect(14, 0, std::max(0, width() - 28), 1), PopoverPalette::separator());
}

QWidget* makePopSectionLabel(const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(16, 5, 16, 1);
    QFont f = Fonts::system(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.01);
    l->addWidget(new PopLabel(title, f, PopoverPalette::sectionLabel(), box), 1);
    return box;
}

PopSparkGraph::PopSparkGraph(const QColor& accent, int height, QWidget* parent)
    : QWidget(parent), accent_(accent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PopSparkGraph::setValues(const QVector<double>& values, double maxValue) {
    if (values == values_ && maxValue == maxValue_) return;
    values_ = values;
    maxValue_ = maxValue;
    update();
}

void PopSparkGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QVector<QPointF> pts = sparkGraphPoints(values_, maxValue_, width(), height());
    // No points means there is no curve to draw yet. Returning here also keeps first() and last()
    // below from being called on an empty list.
    if (pts.isEmpty()) {
        p.setFont(Fonts::system(10));
        p.setPen(PopoverPalette::textTertiary());
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Collecting data…"));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    // The fill starts on the bottom edge, follows the curve and drops back to the bottom. Points
    // (0,20) and (50,10) at height 38 give the outline (0,38), (0,20), (50,10), (50,38).
    area.moveTo(pts.first().x(), height());
    for (const QPointF& pt : pts) area.lineTo(pt);
    area.lineTo(pts.last().x(), height());
    area.closeSubpath();
    // The gradient spans the widget's height, not the curve's own peak, so a low curve is filled
    // only with the fainter lower part; halfway down the opacity is 0.15.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, Palette::withOpacity(accent_, 0.3));
    g.setColorAt(1, Palette::withOpacity(accent_, 0));
    p.fillPath(area, g);
    QPen pen(accent_, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPolyline(pts.constData(), int(pts.size()));
}

PopProgressBar::PopProgressBar(const QColor& accent, QWidget* parent)
    : QWidget(parent), accent_(accent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PopProgressBar::setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

void PopProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PopoverPalette::track());
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    const double w = progressWidth(fraction_, width());
    if (w <= 0) return;
    p.setBrush(accent_);
    // The horizontal radius is held to half the fill's width: a fill 4 px wide gets 2, and from 6
    // px on it is the full 3.
    p.drawRoundedRect(QRectF(0, 0, w, height()), std::min(3.0, w / 2), 3);
}

PopHoverButton::PopHoverButton(QWidget* parent) : QAbstractButton(parent) {
    face_ = new QHBoxLayout(this);
    face_->setContentsMargins(9, 6, 9, 6);
    face_->setSpacing(7);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    FocusRing::setRadius(this, 7);
}

// The size follows whatever the owner has put into face(), plus the margins set above.
QSize PopHoverButton::sizeHint() const { return face_->sizeHint(); }

bool PopHoverButton::isHovered() const {
    if (!isVisible() || !isEnabled()) return false;
    const QPoint pointer = QCursor::pos();
    if (!rect().contains(mapFromGlobal(pointer))) return false;
    // Not when another window, or a widget above this one, has the pointer.
    const QWidget* top = QApplication::widgetAt(pointer);
    // widgetAt() gives null when no widget of this application is under the pointer. A label in
    // the face counts as the button too, hence the ancestor test.
    return top && (top == this || isAncestorOf(top));
}

// A move or a new layout repaints the button where it was and where it is, so the highlight
// is drawn from the pointer's position at that moment.
void PopHoverButton::paintEvent(QPaintEvent*) {
    if (!isHovered()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PopoverPalette::hoverFill());
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

void PopHoverButton::enterEvent(QEnterEvent* e) {
    // The event only triggers a repaint; isHovered() decides afresh what to draw.
    update();
    QAbstractButton::enterEvent(e);
}

void PopHoverButton::leaveEvent(QEvent* e) {
    update();
    QAbstractButton::leaveEvent(e);
}

PopoverSwitch::PopoverSwitch(QWidget* parent)
    : QAbstractButton(parent), motion_(new SwitchMotion(this, false)) {
    setFixedSize(38, 22);
    setCursor(Qt::PointingHandCursor);
    FocusRing::setRadius(this, 11);
    // on_ is not flipped here. The callback receives the wanted state, and if the owner does not
    // act on it the switch goes on showing the old one.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle) onToggle(!on_);
    });
}

void PopoverSwitch::setOn(bool on) {
    // A refresh that repeats the current state must not disturb a motion under way.
    if (on == on_) return;
    on_ = on;
    motion_->setOn(on);
    update();
}

void PopoverSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(motion_->trackColor(PopoverPalette::track(), PopoverPalette::green()));
    p.drawRoundedRect(QRectF(0, 0, 38, 22), 11, 11);
    // The knob's left edge travels from 2 to 18, which leaves a 2 px rim at both ends of the 38 px
    // capsule.
    const QRectF knob(motion_->knobX(2, 38 - 2 - 18), 2, 18, 18);
    p.setBrush(QColor(0, 0, 0, 77));
    // The shadow is drawn first and 1 px lower, so the knob covers all but its bottom edge.
    p.drawEllipse(knob.translated(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

PopVolumeSlider::PopVolumeSlider(QWidget* parent) : QWidget(parent) {
    // The knob overhangs the track by half its size at either end, so the widget is that much wider.
    setFixedSize(trackWidth + 2 * overhang, 22);
    setCursor(Qt::PointingHandCursor);
}

// Does not call onChange, so an owner can feed the service's value back in without starting a
// loop.
void PopVolumeSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
}

void PopVolumeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // From here on x = 0 is the track's left end. The mouse handlers subtract the same overhang,
    // so drawing and input must change together.
    p.translate(overhang, 0);
    const SliderGeometry g = sliderGeometry(value_, trackWidth, height(), 4, 14);
    p.setBrush(PopoverPalette::track());
    p.drawRoundedRect(g.track, 2, 2);
    p.setBrush(PopoverPalette::textPrimary());
    p.drawRoundedRect(g.fill, 2, 2);
    p.setBrush(QColor(0, 0, 0, 77));
    p.drawEllipse(g.knob.translated(0, 1));
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 15), 0.5));
    // The outline is 0.5 px wide and centred on its path, so an inset of 0.25 keeps it inside the
    // 14 px knob.
    p.drawEllipse(g.knob.adjusted(0.25, 0.25, -0.25, -0.25));
}

void PopVolumeSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = true;
    // The value is reported on the press itself, before any move. A press at x = 59 is 52 px along
    // the 104 px track, its middle.
    if (onChange) onChange(sliderValue(e->position().x() - overhang, trackWidth));
}

void PopVolumeSlider::mouseMoveEvent(QMouseEvent* e) {
    // A held button that was pressed elsewhere (on a row since rebuilt, say) is not our drag.
    if (dragging_ && (e->buttons() & Qt::LeftButton) && onChange)
        onChange(sliderValue(e->position().x() - overhang, trackWidth));
}

void PopVolumeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

void PopVolumeSlider::hideEvent(QHideEvent* e) {
    // The release may never reach a hidden slider. Left set, the flag would let a later move with
    // the left button held pass for this drag.
    dragging_ = false;
    QWidget::hideEvent(e);
}
