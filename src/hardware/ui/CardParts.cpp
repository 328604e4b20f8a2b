/*
 * Supplies what the cards share: fallback texts, font sizes, a tinted symbol that can pulse, and
 * the emptying of a layout. SymbolLabel's setters only store state and request a repaint;
 * paintEvent turns that state into a centred pixmap.
 */
#include "hardware/ui/CardParts.h"

#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"
#include "platform/PlatformTexts.h"

#include <QLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace {
class NoPlatformTexts final : public PlatformTexts {
public:
    QString thisComputer() const override { return {}; }
    QString batteryHealthNote() const override { return {}; }
    QString rootFileSystemType() const override { return {}; }
};
}  // namespace

// The fallback is built on first use and lives until the program ends, so a reference to it stays
// valid. A passed object must outlive the returned reference.
const PlatformTexts& platformTextsOr(const PlatformTexts* texts) {
    static const NoPlatformTexts none;
    return texts ? *texts : none;
}

namespace CardFonts {
QFont subheadline() { return Fonts::system(11); }
QFont subheadlineSemibold() { return Fonts::system(11, QFont::DemiBold); }
QFont title2Bold() { return Fonts::system(17, QFont::Bold); }
QFont title3Semibold() { return Fonts::system(15, QFont::DemiBold); }
QFont caption() { return Fonts::system(10); }
QFont caption2() { return Fonts::system(10); }
}  // namespace CardFonts

SymbolLabel::SymbolLabel(const QString& icon, const QColor& color, int px, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), px_(px) {
    setFixedSize(px, px);
}

void SymbolLabel::setSymbol(const QString& icon, const QColor& color) {
    if (icon == icon_ && color == color_) return;
    icon_ = icon;
    color_ = color;
    update();
}

void SymbolLabel::setPulsing(bool on) {
    if (on == isPulsing()) return;
    if (on) {
        pulse_ = new QVariantAnimation(this);
        // Start and end values are equal, so the endless loop has no jump: opacity falls from 1.0
        // to 0.35 at 700 ms and is back at 1.0 at 1400 ms.
        pulse_->setStartValue(1.0);
        pulse_->setKeyValueAt(0.5, 0.35);
        pulse_->setEndValue(1.0);
        pulse_->setDuration(1400);
        pulse_->setEasingCurve(QEasingCurve::InOutSine);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toReal();
            update();
        });
        pulse_->start();
    } else {
        // Deleting the animation also ends its valueChanged calls. The pointer must become null
        // because isPulsing reads it, and opacity is reset since the fade may have stopped
        // halfway.
        delete pulse_;
        pulse_ = nullptr;
        opacity_ = 1.0;
        update();
    }
}

bool SymbolLabel::isPulsing() const { return pulse_ != nullptr; }

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    const QPixmap pm = Symbols::pixmap(icon_, color_, px_, devicePixelRatioF());
    // Converts device pixels to logical ones: at a ratio of 2, a 100 px pixmap counts as 50 when
    // centred.
    const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        // A nested layout is its own item, so its contents must go before the item is deleted.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}
