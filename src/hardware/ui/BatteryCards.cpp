/*
 * Shows the battery reading held by BatteryMonitoringService as a live status card, a health card
 * and a details card. The health and details cards share BatteryCard, whose start() connects to
 * batteryChanged and whose rebuild() calls the build() of the subclass; the live card sits on
 * MonitorCard and has a rebuild() of its own. Each batteryChanged empties the card's layout and
 * creates the contents anew, so no pointer to an inner widget may be kept across readings. The
 * helpers at the top turn a reading into symbol names, texts and colours and hold no state.
 */
#include "hardware/ui/BatteryCards.h"

#include "ui/BaselineRow.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/ui/CardParts.h"
#include "platform/PlatformTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace BatteryCardTexts {

// Charging wins over the level. Otherwise each symbol names the upper end of its 25-point band: 24
// gives "battery.25percent", 25 gives "battery.50percent" and 75 gives "battery.100percent". An
// unknown percentage counts as 100.
QString symbolName(const BatteryInfo& b) {
    if (b.isCharging.value_or(false)) return QStringLiteral("battery.100percent.bolt");
    const int p = b.percentage.value_or(100);
    if (p >= 0 && p < 25) return QStringLiteral("battery.25percent");
    if (p >= 25 && p < 50) return QStringLiteral("battery.50percent");
    if (p >= 50 && p < 75) return QStringLiteral("battery.75percent");
    return QStringLiteral("battery.100percent");
}

// The order of the tests decides: a reading flagged both charging and fully charged reads
// "Charging", and the remaining time is used only when neither flag is set. Missing flags count as
// false, and the power source is the last resort before the fixed "On Battery".
QString statusText(const BatteryInfo& b) {
    if (b.isCharging.value_or(false)) {
        if (const auto t = b.timeToFullText())
            return QStringLiteral("Charging \u00B7 Full in ") + *t;
        return QStringLiteral("Charging");
    }
    if (b.isFullyCharged.value_or(false)) return QStringLiteral("Fully Charged");
    if (const auto t = b.timeRemainingText())
        return QStringLiteral("On Battery \u00B7 ") + *t + QStringLiteral(" remaining");
    return b.powerSource.value_or(QStringLiteral("On Battery"));
}

// Matches whole texts, case included, so a change to the wording that
// BatteryInfo::healthCondition() returns must be repeated here. Any text not listed gets the
// question mark.
QString conditionIcon(const QString& condition) {
    if (condition == QLatin1String("Normal")) return QStringLiteral("checkmark.seal.fill");
    if (condition == QLatin1String("Fair")) return QStringLiteral("exclamationmark.triangle.fill");
    if (condition == QLatin1String("Service Recommended") ||
        condition == QLatin1String("Permanent Battery Failure"))
        return QStringLiteral("xmark.seal.fill");
    return QStringLiteral("questionmark.circle.fill");
}

}  // namespace BatteryCardTexts

// secondary leaves the switch and shares the final return with values outside the enum. Without a
// default label, compilers can warn when a new colour has no case.
QColor batteryHealthColor(BatteryHealthColor color) {
    switch (color) {
        case BatteryHealthColor::green:
            return Palette::green();
        case BatteryHealthColor::orange:
            return Palette::orange();
        case BatteryHealthColor::red:
            return QColor(255, 69, 58);  // the system red of the dark look
        case BatteryHealthColor::secondary:
            break;
    }
    return Palette::textSecondary();
}

namespace {

// The constructor installs the layout on w, so w must not have one yet. The zero margins replace
// the style's default ones.
QVBoxLayout* bareLayout(QWidget* w, int spacing = 0) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The condition symbol centred on a 52 px tile of its colour at 0.12.
class ConditionTile : public QWidget {
public:
    ConditionTile(const QString& icon, const QColor& color) : icon_(icon), color_(color) {
        // The fixed size keeps the surrounding row from stretching the tile, so the rounded shape
        // stays square.
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, Palette::withOpacity(color_, 0.12));
        const QPixmap pm = Symbols::pixmap(icon_, color_, 36, devicePixelRatioF());
        // The pixmap's size is in device pixels while the painter works in logical ones. At a
        // ratio of 2, a pixmap 72 pixels wide measures 36 here and starts at (52 - 36) / 2 = 8;
        // without the division it would sit off centre on dense screens.
        const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
        p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
    }

private:
    QString icon_;
    QColor color_;
};

// Wraps a layout in a widget of its own so that it can be added with addWidget. The widget takes
// ownership of the layout, which must not belong to another widget or layout yet, and the side
// margins are set to 0 whatever they were. The widget has no parent until the caller adds it.
QWidget* padded(QLayout* inner, int top, int bottom) {
    auto* w = new QWidget;
    inner->setContentsMargins(0, top, 0, bottom);
    w->setLayout(inner);
    return w;
}

}  // namespace

// BatteryCard

BatteryCard::BatteryCard(const QColor& accent, BatteryMonitoringService* batteryService,
                         const PlatformTexts* texts, QWidget* parent)
    : QWidget(parent),
      accent_(accent),
      batteryService_(batteryService),
      texts_(&platformTextsOr(texts)) {
    // Nothing is connected or built here: build() belongs to the subclass, and a virtual call from
    // this constructor would not reach it. Each subclass therefore calls start() from its own
    // constructor.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Call once, from the constructor of the concrete card; a second call would connect again and
// rebuild twice for each signal. The direct rebuild() fills the card without waiting for a signal.
void BatteryCard::start() {
    connect(batteryService_, &BatteryMonitoringService::batteryChanged, this,
            &BatteryCard::rebuild);
    rebuild();
}

void BatteryCard::rebuild() {
    // A widget accepts just one layout, so it is created on the first call and reused afterwards.
    // Later calls empty it first, or the new card would be added below the old one.
    if (!content_)
        content_ = bareLayout(this);
    else
        clearLayout(content_);
    build(batteryService_->battery(), content_);
}

// BatteryLiveCard

BatteryLiveCard::BatteryLiveCard(const QColor& accent, BatteryMonitoringService* batteryService,
                                 QWidget* parent)
    : MonitorCard(QStringLiteral("Battery Status"), QStringLiteral("battery.100percent"), accent,
                  16, batteryService, parent),
      accent_(accent),
      batteryService_(batteryService) {
    // The changing part gets a nested layout, so rebuild() can clear it without touching anything
    // else in the card's stack.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(16);
    stack()->addLayout(body_);
    connect(batteryService_, &BatteryMonitoringService::batteryChanged, this,
            &BatteryLiveCard::rebuild);
    // Gives the card its first contents. body_ must be set by now, because rebuild() starts by
    // clearing it.
    rebuild();
}

void BatteryLiveCard::rebuild() {
    clearLayout(body_);
    const BatteryInfo& b = batteryService_->battery();
    // The large figure and the bar both need a number, so presence alone is not enough for this
    // branch.
    if (b.isPresent && b.percentage) {
        const int p = *b.percentage;
        const bool charging = b.isCharging.value_or(false);
        // Symbol and bar share this colour: green while charging, the page's accent otherwise.
        const QColor level = charging ? Palette::green() : accent_;

        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        auto* symbol = new SymbolLabel(BatteryCardTexts::symbolName(b), level, 55);
        // The object name lets findChild() reach the symbol, which is a new object after each
        // rebuild.
        symbol->setObjectName(QStringLiteral("levelSymbol"));
        symbol->setPulsing(charging);
        row->addWidget(symbol, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* figure = new BaselineRow;
        figure->setSpacing(4);
        const QFont big = Fonts::system(44, QFont::Bold);
        const QFont unit = CardFonts::title3Semibold();
        figure->addWidget(makeLabel(QString::number(p), big, Palette::textPrimary()));
        figure->addWidget(makeLabel(QStringLiteral("%"), unit, Palette::textSecondary()));
        // The stretch takes the spare width, so the percent sign stays next to the figure.
        figure->addStretch();
        texts->addLayout(figure);
        QLabel* status = makeLabel(BatteryCardTexts::statusText(b), CardFonts::subheadline(),
                                   Palette::textSecondary());
        status->setObjectName(QStringLiteral("status"));
        texts->addWidget(status);
        row->addLayout(texts, 1);
        body_->addLayout(row);
        // The bar is given a fraction, 80 becoming 0.8. Dividing by 100.0 matters, since integer
        // division would give 0 for anything below 100.
        body_->addWidget(new StorageBar(p / 100.0, level));
    } else {
        // powerSource is optional, and an empty optional compares unequal to any text, so an
        // unknown source gets the plain wording.
        const bool ac = b.powerSource == QStringLiteral("AC Power");
        body_->addWidget(
            new EmptyStateView(QStringLiteral("powerplug"),
                               ac ? QStringLiteral("On AC power \u2014 no battery detected")
                                  : QStringLiteral("No battery detected")));
    }
}

// BatteryHealthCard

BatteryHealthCard::BatteryHealthCard(const QColor& accent, BatteryMonitoringService* batteryService,
                                     const PlatformTexts* texts, QWidget* parent)
    : BatteryCard(accent, batteryService, texts, parent) {
    start();
}

void BatteryHealthCard::build(const BatteryInfo& b, QVBoxLayout* layout) {
    auto* card = new SpecCard(QStringLiteral("Battery Health"), QStringLiteral("heart.text.square"),
                              accent_);
    QVBoxLayout* content = card->contentLayout();
    // Added before the readings are checked, so the early return below still leaves a titled card
    // on the page.
    layout->addWidget(card);

    const std::optional<int> health = b.healthPercent();
    // Any one of the four readings is enough to go on, so a cycle count alone still gives a full
    // card even when no battery is flagged present.
    if (!(b.isPresent || health || b.cycleCount || b.health)) {
        content->addWidget(new EmptyStateView(QStringLiteral("heart.slash"),
                                              QStringLiteral("Battery health unavailable")));
        return;
    }
    const QString condition = b.healthCondition();
    const QColor color = batteryHealthColor(b.healthColor());

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(new ConditionTile(BatteryCardTexts::conditionIcon(condition), color), 0,
                   Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(makeLabel(condition, CardFonts::title2Bold(), Palette::textPrimary()));
    // The condition is shown in either case; only this line depends on the capacity being known.
    QLabel* line = makeLabel(health ? QStringLiteral("Maximum capacity ") +
                                          QString::number(*health) + QStringLiteral("% of original")
                                    : QStringLiteral("Health information from system battery data"),
                             CardFonts::subheadline(), Palette::textSecondary());
    // Without wrapping, the label's full text width would become the card's minimum width.
    line->setWordWrap(true);
    words->addWidget(line);
    top->addLayout(words, 1);
    content->addWidget(padded(top, 4, 4));
    content->addWidget(new ItemSeparator);

    // The closing separator belongs to this block. Placed outside it, an unknown capacity would
    // leave two separators in a row.
    if (health) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        auto* heading = new QHBoxLayout;
        heading->addWidget(makeLabel(QStringLiteral("Maximum Capacity"), CardFonts::subheadline(),
                                     Palette::textSecondary()));
        heading->addStretch(1);
        heading->addWidget(makeLabel(QString::number(*health) + QLatin1Char('%'),
                                     CardFonts::subheadlineSemibold(), Palette::textPrimary()));
        block->addLayout(heading);
        // Uses the colour of the condition tile, so both follow healthColor(). A health of 92
        // fills 0.92 of the bar.
        block->addWidget(new StorageBar(*health / 100.0, color));
        QLabel* note =
            makeLabel(texts_->batteryHealthNote(), CardFonts::caption2(), Palette::textSecondary());
        note->setWordWrap(true);
        block->addWidget(note);
        content->addWidget(padded(block, 4, 4));
        content->addWidget(new ItemSeparator);
    }
    if (b.cycleCount)
        content->addWidget(new SpecRow(QStringLiteral("Cycle Count"),
                                       QString::number(*b.cycleCount) + QStringLiteral(" cycles")));
    // Needs both figures, as in "4382 / 4790 mAh". With only one of them the row is left out here,
    // whereas the details card can show the maximum alone.
    if (b.maxCapacity && b.designCapacity)
        content->addWidget(new SpecRow(QStringLiteral("Capacity (Max / Design)"),
                                       QString::number(*b.maxCapacity) + QStringLiteral(" / ") +
                                           QString::number(*b.designCapacity) +
                                           QStringLiteral(" mAh"),
                                       true));
    // Shows the system's own wording after normalising, apart from the condition at the top, which
    // comes from healthCondition(). A result of "Check Battery" adds no row.
    if (b.health) {
        const QString normalized = BatteryInfo::normalizedCondition(*b.health);
        if (normalized != QLatin1String("Check Battery"))
            content->addWidget(new SpecRow(QStringLiteral("System Health"), normalized));
    }
}

// BatteryDetailsCard

BatteryDetailsCard::BatteryDetailsCard(const QColor& accent,
                                       BatteryMonitoringService* batteryService,
                                       const PlatformTexts* texts, QWidget* parent)
    : BatteryCard(accent, batteryService, texts, parent) {
    start();
}

// Takes one of three paths: rows for a battery that is present, an explanation when there is none
// but the machine runs on AC power, or an empty state. The titled card is added first and so
// appears in all three.
void BatteryDetailsCard::build(const BatteryInfo& b, QVBoxLayout* layout) {
    auto* card = new SpecCard(QStringLiteral("Battery Details"),
                              QStringLiteral("bolt.batteryblock"), accent_);
    QVBoxLayout* content = card->contentLayout();
    layout->addWidget(card);
    // Captures the layout pointer by value. Adding the row to the layout also gives it a parent,
    // which then owns it.
    auto row = [content](const QString& label, const QString& value, bool mono = false) {
        content->addWidget(new SpecRow(label, value, mono));
    };

    // Rows for absent readings are skipped one by one. Only Health Status has no test, since
    // healthCondition() returns a text and not an optional.
    if (b.isPresent) {
        if (b.powerSource) row(QStringLiteral("Power Source"), *b.powerSource);
        row(QStringLiteral("Health Status"), b.healthCondition());
        if (const auto h = b.healthPercent())
            row(QStringLiteral("Maximum Capacity"), QString::number(*h) + QLatin1Char('%'));
        if (b.cycleCount) row(QStringLiteral("Cycle Count"), QString::number(*b.cycleCount));
        // Gives one capacity row at most: both figures when both are known, otherwise the maximum
        // alone. A design capacity without a maximum shows nothing.
        if (b.maxCapacity && b.designCapacity)
            row(QStringLiteral("Capacity (Max / Design)"),
                QString::number(*b.maxCapacity) + QStringLiteral(" / ") +
                    QString::number(*b.designCapacity) + QStringLiteral(" mAh"),
                true);
        else if (b.maxCapacity)
            row(QStringLiteral("Max Capacity"),
                QString::number(*b.maxCapacity) + QStringLiteral(" mAh"));
        if (const auto t = b.timeRemainingText()) row(QStringLiteral("Time Remaining"), *t);
        if (const auto t = b.timeToFullText()) row(QStringLiteral("Time to Full Charge"), *t);
        // Current and voltage are printed in the units they are held in, without scaling: 12500
        // reads "12500 mV".
        if (b.amperage)
            row(QStringLiteral("Amperage"), QString::number(*b.amperage) + QStringLiteral(" mA"));
        if (b.voltage)
            row(QStringLiteral("Voltage"), QString::number(*b.voltage) + QStringLiteral(" mV"));
    } else if (b.powerSource == QStringLiteral("AC Power")) {
        row(QStringLiteral("Power Source"), QStringLiteral("AC Power"));
        // padded() takes a layout, so the separator is put in one to get its 11 pixels above and
        // below.
        auto* separator = new QVBoxLayout;
        separator->addWidget(new ItemSeparator);
        content->addWidget(padded(separator, 11, 11));
        QLabel* caption =
            makeLabel(texts_->thisComputer() +
                          QStringLiteral(" is connected to AC power and has no internal battery."),
                      CardFonts::caption(), Palette::textSecondary());
        // The sentence begins with a name of varying length, so it has to wrap to fit a narrow
        // card.
        caption->setWordWrap(true);
        content->addWidget(caption);
    } else {
        content->addWidget(new EmptyStateView(QStringLiteral("battery.slash"),
                                              QStringLiteral("No battery information available")));
    }
}
