/*
 * Builds the table of top apps: a header, then one row per app with its byte counts, a share bar
 * and, when open, its endpoints. The rows do not open or close themselves. A click travels up as a
 * signal carrying the app's id, from AppUsageRow::clicked to TopAppsSection::rowClicked; the card
 * then changes its set of open ids and creates a new section, whose constructor reads that set.
 */
#include "network/ui/TopAppsSection.h"

#include "core/Formatters.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "network/ui/UsageGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QVBoxLayout>

namespace {

// Used by the header titles and the byte columns alike. Every row has a layout of its own, so this
// common fixed width is what lines the figures up.
constexpr int columnWidth = 80;

QFont caption2Mono() { return Fonts::monospaced(10); }

QLabel* byteColumn(uint64_t bytes, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel(formatBytes(static_cast<double>(bytes)), font, color, parent);
    label->setFixedWidth(columnWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// One line of text, cut in the middle when too long.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QLabel(parent), full_(text) {
        // Keeps Qt from reading a text that looks like markup as rich text.
        setTextFormat(Qt::PlainText);
        setFont(font);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, color);
        setPalette(pal);
        // With the width hint ignored, a long text cannot widen the row; the label takes the space
        // left over and resizeEvent cuts the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cuts from full_ rather than from the text on display, so a label that grows gets its
        // characters back. Setting text during a resize does not feed back into the width, because
        // the policy ignores the hint.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

QWidget* endpointRow(const EndpointUsageTotal& endpoint, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* group = new QHBoxLayout;
    // The indent of 14 equals the chevron's width of 10 plus the gap of 4 in AppUsageRow, so the
    // arrow starts where the app's name does.
    group->setContentsMargins(14, 0, 0, 0);
    group->setSpacing(5);
    auto* arrow = new QLabel(row);
    arrow->setPixmap(
        Symbols::pixmap(QStringLiteral("arrow.turn.down.right"), Palette::textTertiary(), 9));
    group->addWidget(arrow);
    auto* host =
        new MiddleElidedLabel(endpoint.host, caption2Mono(), Palette::textSecondary(), row);
    host->setToolTip(endpoint.ip);
    group->addWidget(host, 1);
    layout->addLayout(group, 1);
    layout->addWidget(byteColumn(endpoint.bytesIn, caption2Mono(), Palette::textSecondary(), row));
    layout->addWidget(byteColumn(endpoint.bytesOut, caption2Mono(), Palette::textTertiary(), row));
    return row;
}

}  // namespace

AppUsageRow::AppUsageRow(const AppUsageTotal& app, double share, bool expanded,
                         const QColor& accent, QWidget* parent)
    : QWidget(parent), id_(app.id), expanded_(expanded) {
    setCursor(Qt::PointingHandCursor);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(3);

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    auto* chevron = new QLabel(this);
    QPixmap symbol = Symbols::pixmap(QStringLiteral("chevron.right"), Palette::textTertiary(), 9);
    // A turn of 90 degrees is clockwise on screen, where y grows downwards, so the right-pointing
    // chevron points down for an open row.
    if (expanded_) symbol = symbol.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    chevron->setPixmap(symbol);
    chevron->setFixedWidth(10);
    chevron->setAlignment(Qt::AlignCenter);
    auto* name =
        makeLabel(app.name, Fonts::system(10, QFont::Medium), Palette::textPrimary(), this);
    // A long app name wraps instead of being cut, so the row can grow to several lines; the top
    // alignment below keeps chevron and figures beside the first.
    name->setWordWrap(true);
    auto* group = new QHBoxLayout;
    group->setSpacing(4);
    group->addWidget(chevron, 0, Qt::AlignTop);
    group->addWidget(name, 1);
    main->addLayout(group, 1);
    main->addWidget(byteColumn(app.bytesIn, Fonts::monospaced(10), Palette::textPrimary(), this), 0,
                    Qt::AlignTop);
    main->addWidget(byteColumn(app.bytesOut, Fonts::monospaced(10), Palette::textSecondary(), this),
                    0, Qt::AlignTop);
    stack->addLayout(main);

    stack->addWidget(new StorageBar(share, accent, this));

    // Endpoint lines are created just for an open row. Since expanded_ is read here at
    // construction, opening a row takes a new one.
    if (expanded_) {
        auto* list = new QVBoxLayout;
        list->setContentsMargins(0, 2, 0, 0);
        list->setSpacing(2);
        for (const EndpointUsageTotal& endpoint : app.endpoints)
            list->addWidget(endpointRow(endpoint, this));
        stack->addLayout(list);
    }
}

void AppUsageRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Releasing the button outside the row cancels the click, as with a push button. The signal
    // comes last because it leads the card to replace the section this row belongs to.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(id_);
}

TopAppsSection::TopAppsSection(const QList<AppUsageTotal>& apps, const QSet<QString>& expanded,
                               const QColor& accent, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QFont headerFont = Fonts::system(10, QFont::DemiBold);
    // The stretch gives the title all the width the two fixed columns leave, as the name group
    // gets in each row.
    header->addWidget(
        makeLabel(QStringLiteral("TOP APPS"), headerFont, Palette::textSecondary(), this), 1);
    for (const char* title : {"DOWNLOAD", "UPLOAD"}) {
        QLabel* label =
            makeLabel(QString::fromLatin1(title), headerFont, Palette::textSecondary(), this);
        label->setFixedWidth(columnWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->addWidget(label);
    }
    stack->addLayout(header);

    // Taken once over the whole list, so that all bars are drawn to the same scale.
    const uint64_t max = HistoryGeometry::maxTotal(apps);
    for (const AppUsageTotal& app : apps) {
        auto* row = new AppUsageRow(app, HistoryGeometry::shareFraction(app, max),
                                    expanded.contains(app.id), accent, this);
        // One signal is connected straight to the other, so the id is passed on without a slot in
        // between.
        connect(row, &AppUsageRow::clicked, this, &TopAppsSection::rowClicked);
        rows_.append(row);
        stack->addWidget(row);
    }
}
