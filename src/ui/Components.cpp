/*
 * Builds the cards, rows, tiles and bars of the pages from Qt layouts, labels and custom painting.
 * Constructors lay out the whole widget once; later setters change a child's text or a stored
 * value and let Qt repaint. Labels come from makeLabel and symbols are pixmaps from Symbols, while
 * FittedText handles values that must shrink. Its measuring and its painting share one font
 * search, so the height a layout reserves matches the lines drawn.
 */
#include "ui/Components.h"

#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Returning true from an event filter ends the event there, so the frame's own paintEvent doesn't
// run. Child widgets get paint events of their own and still draw.
class ShapelessFramePaints : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const auto* frame = qobject_cast<const QFrame*>(watched);
        // The shape is read at each paint, so a frame that is given one later draws again. A
        // watched object that is no QFrame casts to null and keeps its events.
        return frame && frame->frameShape() == QFrame::NoFrame;
    }
};
}  // namespace

void dropShapelessFramePaints(QFrame* frame) {
    // One filter serves every frame, since it holds no state. It is made on the first call and
    // lives until the program ends, so no frame can outlive it.
    static ShapelessFramePaints* filter = new ShapelessFramePaints;
    frame->installEventFilter(filter);
}

namespace {
// Symbols are drawn a little larger than the text they stand beside, as symbol fonts are.
int symbolSize(double fontPx) { return qRound(fontPx * 1.15); }

QLabel* makeSymbol(const QString& icon, const QColor& color, int px, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(icon, color, px));
    label->setFixedSize(px, px);
    return label;
}
}  // namespace

HeaderIconTile::HeaderIconTile(const QString& icon, const QColor& accent, int symbolPx,
                               QWidget* parent)
    : QWidget(parent), icon_(icon), accent_(accent), symbolPx_(symbolPx) {
    setFixedSize(54, 54);
    // The effect works from what the widget paints, so the shadow follows the rounded tile and not
    // its square bounds. The widget takes ownership of it.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Palette::withOpacity(accent, 0.35));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
}

void HeaderIconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 14, 14);
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, Palette::withOpacity(accent_, 0.85));
    fill.setColorAt(1, accent_);
    p.fillPath(shape, fill);
    const QPixmap pm = Symbols::pixmap(icon_, Qt::white, symbolPx_, devicePixelRatioF());
    // QPixmap::size counts device pixels, so it is divided by the ratio before centring. A
    // 60-pixel pixmap at ratio 2 is 30 wide and starts at (54 - 30) / 2 = 12.
    const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel's default format guesses whether a text is markup, so a value such as "<b>x</b>"
    // would lose its tags. Plain text shows it character for character.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
    return label;
}

// IconTile

IconTile::IconTile(const QString& icon, const QColor& accent, int side, int symbolPx,
                   qreal cornerRadius, QWidget* parent)
    : QWidget(parent),
      icon_(icon),
      accent_(accent),
      symbolPx_(symbolPx),
      cornerRadius_(cornerRadius) {
    setFixedSize(side, side);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    p.fillPath(shape, Palette::withOpacity(accent_, 0.16));
    // Fetched on each paint at the widget's current pixel ratio, so the symbol stays sharp after a
    // move to a screen with another ratio.
    const QPixmap pm = Symbols::pixmap(icon_, accent_, symbolPx_, devicePixelRatioF());
    const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

// SpecCard

SpecCard::SpecCard(const QString& title, const QString& icon, const QColor& accent, QWidget* parent)
    : SpecCard(title, icon, accent, nullptr, parent) {}

// Both constructors end here; the shorter one passes null as the content, which leaves content_
// empty for the caller to fill through contentLayout().
SpecCard::SpecCard(const QString& title, const QString& icon, const QColor& accent,
                   QWidget* content, QWidget* parent)
    : GlassCard(14, parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->setContentsMargins(0, 0, 0, 8);
    // symbolSize(16) is 16 × 1.15 = 18.4, rounded to 18 px.
    header->addWidget(makeSymbol(icon, accent, symbolSize(16)), 0, Qt::AlignVCenter);
    header->addWidget(makeLabel(title, Fonts::system(13.5, QFont::Bold), accent), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    outer->addLayout(header);

    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    // Adding the widget to the layout makes it a child of the card, which from then on deletes it.
    if (content) content_->addWidget(content);
    outer->addLayout(content_);
}

// SpecRow

namespace {
// The start shared by both kinds of row: it installs the layout on `row`, which must not have one
// yet, and adds the label and an expanding spacer. Whatever the caller adds next therefore lands
// at the trailing edge.
QHBoxLayout* rowLayout(QWidget* row, const QString& label) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->setSpacing(8);
    layout->addWidget(makeLabel(label, Fonts::system(13), Palette::textSecondary()), 0,
                      Qt::AlignTop);
    // 16 is only the preferred width: an Expanding spacer may also shrink when the row is tight.
    layout->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return layout;
}

QFont valueFont(bool mono) {
    return mono ? Fonts::monospaced(13, QFont::Medium) : Fonts::system(13, QFont::Medium);
}
}  // namespace

SpecRow::SpecRow(const QString& label, const QString& value, bool mono, QWidget* parent)
    : QWidget(parent) {
    auto* layout = rowLayout(this, label);
    value_ = makeLabel(value, valueFont(mono), Palette::textPrimary());
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Lets the user select and copy the value.
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value_, 0, Qt::AlignTop);
}

void SpecRow::setValue(const QString& value) { value_->setText(value); }
QString SpecRow::value() const { return value_->text(); }

void SpecRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBottomHairline(p, rect());
}

// RevealableSpecRow

namespace {
// A flat button whose whole label rectangle (gaps included) takes the clicks.
class PlainButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined. There is nothing to
    // draw here, as the labels inside the button paint themselves.
    void paintEvent(QPaintEvent*) override {}
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
}  // namespace

RevealableSpecRow::RevealableSpecRow(const QString& label, const QString& value, bool mono,
                                     QWidget* parent)
    : QWidget(parent), value_(value) {
    auto* layout = rowLayout(this, label);
    button_ = new PlainButton(this);
    button_->setCursor(Qt::PointingHandCursor);
    // QAbstractButton has no size hint of its own, so this layout gives the button its size, which
    // follows the text as it switches between bullets and value.
    auto* inner = new QHBoxLayout(button_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    text_ = makeLabel(QString(), valueFont(mono), Palette::textPrimary());
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Mouse events pass through both labels to the button beneath, which then handles the whole
    // press and release itself.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol_ = new QLabel;
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A fixed square, 11 × 1.15 = 12.65 rounded to 13 px, so the text doesn't shift when the
    // symbol changes.
    symbol_->setFixedSize(symbolSize(11), symbolSize(11));
    inner->addWidget(text_, 0, Qt::AlignVCenter);
    inner->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(button_, 0, Qt::AlignTop);
    connect(button_, &QAbstractButton::clicked, this, &RevealableSpecRow::toggle);
    // Must come after text_, symbol_ and button_ exist, since it fills in all three.
    showState();
}

QString RevealableSpecRow::maskedText(const QString& value) {
    int count = 0;
    // Counts graphemes, not QChars, so an "e" followed by a combining accent is one bullet. A
    // 3-character value still gives 8 bullets, as does an empty one, which hides how short it is;
    // 12 characters give 12.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    while (finder.toNextBoundary() != -1) ++count;
    return QString(qMax(count, 8), QChar(0x2022));
}

QString RevealableSpecRow::shownText() const { return revealed_ ? value_ : maskedText(value_); }

void RevealableSpecRow::toggle() {
    // Called before anything changes, while the row still shows its old state. The flag must then
    // flip before showState, which reads it.
    Motion::crossFade(this);
    revealed_ = !revealed_;
    showState();
}

// Derives text, symbol and tooltip from revealed_ alone, so they can't disagree. The tooltip names
// what the next click will do, not the present state.
void RevealableSpecRow::showState() {
    text_->setText(shownText());
    symbol_->setPixmap(Symbols::pixmap(symbolName(), Palette::textSecondary(), symbolSize(11)));
    button_->setToolTip(revealed_ ? QStringLiteral("Hide") : QStringLiteral("Reveal"));
}

void RevealableSpecRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBottomHairline(p, rect());
}

// FittedText

FittedText::FittedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                       double minScale, QWidget* parent)
    : QWidget(parent),
      text_(text),
      font_(font),
      color_(color),
      maxLines_(maxLines),
      minScale_(minScale) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The text wraps and shrinks with the width, so layouts have to ask heightForWidth for the
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FittedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The new text may need another number of lines, so the layout must measure again; a repaint
    // alone would keep the old height.
    updateGeometry();
    QWidget::update();
}

// Counts all the lines the text needs at this width, without stopping at maxLines_, so that
// fittedFont can tell when a size is too large.
int FittedText::lineCount(const QFont& font, int width) const {
    QTextLayout layout(text_, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text the line takes, and so where the next one starts. It is
        // at least 1, because layouts may ask about a width of zero.
        line.setLineWidth(qMax(1, width));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Tries whole pixel sizes downwards and returns the first that fits in maxLines_. With 16 px and a
// scale of 0.8 the limit is ceil(12.8) = 13, so 16, 15, 14 and 13 are tried. The font must be set
// in pixels: QFont::pixelSize returns -1 for one set in points.
QFont FittedText::fittedFont(int width) const {
    const int base = font_.pixelSize();
    const int smallest = static_cast<int>(std::ceil(base * minScale_));
    QFont f = font_;
    for (int px = base; px >= smallest; --px) {
        f.setPixelSize(px);
        if (lineCount(f, width) <= maxLines_) return f;
    }
    // Reached when even the smallest size needs too many lines; paintEvent then elides the last
    // one.
    f.setPixelSize(smallest);
    return f;
}

int FittedText::heightForWidth(int width) const {
    const QFont f = fittedFont(width);
    // A text that still needs 3 lines at the smallest size reserves only the 2 allowed, matching
    // what paintEvent draws.
    const int lines = qBound(1, lineCount(f, width), maxLines_);
    return static_cast<int>(std::ceil(QFontMetricsF(f).lineSpacing() * lines));
}

QSize FittedText::sizeHint() const {
    // Modest, so tiles in a row share the width instead of the longest value taking it.
    const int w = qMin(QFontMetrics(font_).horizontalAdvance(text_) + 1, 160);
    return {w, heightForWidth(w)};
}

// No minimum width, so a layout may squeeze the text until it wraps, shrinks and is finally
// elided.
QSize FittedText::minimumSizeHint() const { return {0, QFontMetrics(font_).lineSpacing()}; }

void FittedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    const QFont f = fittedFont(width());
    p.setFont(f);
    const QFontMetricsF fm(f);
    QTextLayout layout(text_, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // Stops at maxLines_, so any text left over belongs to no line; the check for a cut below
    // relies on this.
    for (int i = 0; i < maxLines_; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
    }
    layout.endLayout();
    const int lines = layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        // If the last line ends at character 40 of 50, ten are left over and the line is cut.
        const bool cut = i == lines - 1 && line.textStart() + line.textLength() < text_.size();
        if (!cut) {
            line.draw(&p, QPointF(0, 0));
            continue;
        }
        // Cut: the rest of the text, elided, on the last line.
        const QString rest = fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
        // drawText places the baseline, while a QTextLine is positioned by its top, hence the
        // added ascent.
        p.drawText(QPointF(0, line.y() + fm.ascent()), rest);
    }
}

// StatCard

StatCard::StatCard(const QString& title, const QString& value,
                   const std::optional<QString>& subtitle, const QString& icon,
                   const QColor& accent, QWidget* parent)
    : GlassCard(14, parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->setContentsMargins(0, 0, 0, 14);
    header->addWidget(new IconTile(icon, accent, 30, symbolSize(16)), 0, Qt::AlignVCenter);
    QFont titleFont = Fonts::system(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.64);
    // The upper-case text is what the label stores, so titleText() returns that and not the title
    // as passed.
    title_ = makeLabel(title.toUpper(), titleFont, Palette::textTertiary());
    header->addWidget(title_, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    value_ =
        new FittedText(value, Fonts::system(16, QFont::DemiBold), Palette::textPrimary(), 2, 0.8);
    layout->addWidget(value_);

    subtitle_ = makeLabel(QString(), Fonts::system(12), Palette::textSecondary());
    // The gap above the subtitle is the label's own margin, so it goes away when the label is
    // hidden.
    subtitle_->setContentsMargins(0, 2, 0, 0);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    // Takes the spare height when the card is stretched, keeping the contents at the top.
    layout->addStretch(1);
    setSubtitle(subtitle);
}

void StatCard::setValue(const QString& value) { value_->setText(value); }

// Absent and empty differ: no value hides the label, while an empty string leaves it in the
// layout.
void StatCard::setSubtitle(const std::optional<QString>& subtitle) {
    subtitle_->setText(subtitle.value_or(QString()));
    subtitle_->setVisible(subtitle.has_value());
}

QString StatCard::titleText() const { return title_->text(); }
QString StatCard::valueText() const { return value_->text(); }
std::optional<QString> StatCard::subtitleText() const {
    // isHidden tells whether the label itself was hidden. isVisible would also be false for a card
    // not yet on screen, and its subtitle would seem absent.
    if (subtitle_->isHidden()) return std::nullopt;
    return subtitle_->text();
}

// StorageBar

StorageBar::StorageBar(double usedFraction, const QColor& accent, QWidget* parent)
    : QWidget(parent), fraction_(usedFraction), accent_(accent) {
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The fraction is stored as given and usedFraction() returns it unclamped; fillWidth applies the
// limits at painting.
void StorageBar::setUsedFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    QWidget::update();
}

qreal StorageBar::fillWidth(qreal width, double usedFraction) {
    // Checked first, since comparisons with NaN are false and clamping can't be relied on to catch
    // it. For a width of 200, 0.42 gives 84, 1.3 gives 200 and -0.5 gives 0.
    if (std::isnan(usedFraction)) return 0;
    return width * qBound(0.0, usedFraction, 1.0);
}

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 0, width(), h), h / 2, h / 2);
    p.fillPath(track, Palette::track());

    const qreal w = fillWidth(width(), fraction_);
    if (w <= 0) return;
    QPainterPath fill;
    // Keeps the corners circular on a sliver narrower than the bar is high: 4 px wide and 10 px
    // high gives a radius of 2, not 5.
    const qreal r = qMin(h, w) / 2;
    fill.addRoundedRect(QRectF(0, 0, w, h), r, r);
    // Spans the used part and not the track, so the fill reaches the full accent at its end
    // whatever the fraction.
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, Palette::blue());
    gradient.setColorAt(1, accent_);
    p.fillPath(fill, gradient);
}

// EmptyStateView

EmptyStateView::EmptyStateView(const QString& icon, const QString& message, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(12);
    layout->addWidget(makeSymbol(icon, Palette::textTertiary(), 32), 0, Qt::AlignHCenter);
    QLabel* text = makeLabel(message, Fonts::system(13), Palette::textSecondary());
    // Centred inside the label, which keeps the full width for wrapping; the symbol above is
    // centred by the layout instead.
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
}

// DeviceListItem

DeviceListItem::DeviceListItem(const QString& name, const QString& icon, const QColor& accent,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->setSpacing(12);
    layout->addWidget(new IconTile(icon, accent, 32, symbolSize(13)), 0, Qt::AlignVCenter);
    layout->addWidget(makeLabel(name, Fonts::system(13, QFont::Medium), Palette::textPrimary()), 0,
                      Qt::AlignVCenter);
    // Takes the leftover width, so tile and name stay together at the leading side.
    layout->addStretch(1);
}

void DeviceListItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBottomHairline(p, rect());
}
