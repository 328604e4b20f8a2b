/*
 * Shows the cameras on two cards: a live card with a symbol, headline and status line, and a list
 * card with one row per camera. Both read the same CameraMonitoringService, connect to its
 * devicesChanged signal and then fill themselves once in the constructor, so they are right before
 * the first signal arrives. The live card keeps its labels and rewrites them in showState, while
 * the list card discards its rows and builds new ones in rebuild. The service pointer is used
 * without a null check and is not deleted here, so whoever creates a card must pass a live
 * service.
 */
#include "hardware/ui/CameraCards.h"

#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/ui/CardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Creating the layout with `w` as parent installs it and gives `w` its ownership. `w` must not
// have a layout yet, because Qt refuses a second one.
QVBoxLayout* bareLayout(QWidget* w) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The green "In Use" capsule.
class InUseBadge : public QWidget {
public:
    // The dot child only reserves a 6 by 6 px place in the layout and carries the object name that
    // paintEvent looks up. The visible circle is painted by the badge itself.
    explicit InUseBadge(QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 3, 8, 3);
        layout->setSpacing(5);
        auto* dot = new QWidget;
        dot->setFixedSize(6, 6);
        dot->setObjectName(QStringLiteral("dot"));
        layout->addWidget(dot, 0, Qt::AlignVCenter);
        layout->addWidget(makeLabel(QStringLiteral("In Use"), Fonts::system(11, QFont::DemiBold),
                                    Palette::green()),
                          0, Qt::AlignVCenter);
        // Fixed in both directions holds the capsule to its layout's size hint, so spare width in
        // a camera's header goes to the stretch and not into the badge.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath capsule;
        // A corner radius of half the height turns both ends into half circles, whatever height
        // the font gives the label.
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, Palette::withOpacity(Palette::green(), 0.14));
        // The circle follows the child's geometry, so it stays beside the text when the layout
        // moves. The name must match the one set in the constructor, or the circle is left out
        // without an error.
        if (auto* dot = findChild<QWidget*>(QStringLiteral("dot"))) {
            p.setBrush(Palette::green());
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(dot->geometry()));
        }
    }
};

// Returns a row without a parent, so the caller has to put it into a layout. The label stays at
// the left and the value is pushed to the right edge.
QWidget* detailLine(const QString& label, const QString& value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeLabel(label, Fonts::system(12), Palette::textSecondary()));
    // 16 px is only the preferred gap: the Expanding policy lets the spacer take up spare width
    // and also shrink when the row is tight.
    layout->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(makeLabel(value, Fonts::system(12, QFont::Medium), Palette::textPrimary()));
    return row;
}

// One camera: header line, detail lines, 11 px above and below, hairline along the bottom.
class CameraRow : public QWidget {
public:
    // Reads the device during construction only and keeps no reference to it, so the row does not
    // depend on the service's list afterwards. A changed device needs a new row, which
    // CameraDevicesCard::rebuild provides.
    explicit CameraRow(const CameraDevice& device, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 11, 0, 11);
        layout->setSpacing(10);

        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        QLabel* name =
            makeLabel(device.name, Fonts::system(14, QFont::DemiBold), Palette::textPrimary());
        header->addWidget(name, 0, Qt::AlignVCenter);
        if (device.isInUse) header->addWidget(new InUseBadge, 0, Qt::AlignVCenter);
        // The stretch keeps the name and badge together on the left and sends the type description
        // to the right edge.
        header->addStretch(1);
        header->addWidget(makeLabel(device.typeDescription, Fonts::system(11, QFont::Medium),
                                    Palette::textSecondary()),
                          0, Qt::AlignVCenter);
        layout->addLayout(header);

        // Resolution and frame rate are tested before they are dereferenced. A value that is
        // absent, or an empty manufacturer, gives no line at all, so a camera with none of the
        // three shows just its header.
        if (device.maxResolution)
            layout->addWidget(detailLine(QStringLiteral("Max Resolution"), *device.maxResolution));
        if (device.maxFrameRate)
            layout->addWidget(
                detailLine(QStringLiteral("Max Frame Rate"),
                           QString::number(*device.maxFrameRate) + QStringLiteral(" fps")));
        if (!device.manufacturer.isEmpty())
            layout->addWidget(detailLine(QStringLiteral("Manufacturer"), device.manufacturer));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintBottomHairline(p, rect());
    }
};

}  // namespace

// CameraLiveCard

CameraLiveCard::CameraLiveCard(const QColor& accent, CameraMonitoringService* cameraService,
                               QWidget* parent)
    : MonitorCard(QStringLiteral("Camera Activity"), QStringLiteral("camera"), accent, 16,
                  cameraService, parent),
      accent_(accent),
      cameraService_(cameraService) {
    // The row starts without a parent; its widgets become children of the card once the row is
    // added to stack().
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    symbol_ = new SymbolLabel(QStringLiteral("camera"), accent_, 50);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Both labels start empty and get their text from showState at the end of the constructor.
    headline_ = makeLabel(QString(), Fonts::system(26, QFont::Bold), Palette::textPrimary());
    status_ = makeLabel(QString(), CardFonts::subheadline(), Palette::textSecondary());
    texts->addWidget(headline_);
    texts->addWidget(status_);
    row->addLayout(texts);
    row->addStretch(1);
    stack()->addLayout(row);

    connect(cameraService_, &CameraMonitoringService::devicesChanged, this,
            &CameraLiveCard::showState);
    // Must come after symbol_, headline_ and status_ are created, since showState dereferences all
    // three.
    showState();
}

// The active count is tested before the device list. One active camera gives "1 camera streaming",
// two give "2 cameras streaming"; with none active, the list decides between "No camera in use"
// and "No cameras detected".
QString CameraLiveCard::statusText(const CameraMonitoringService& service) {
    const int n = service.activeCount();
    if (n > 0)
        return QString::number(n) + QStringLiteral(" camera") +
               (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" streaming");
    if (!service.devices().isEmpty()) return QStringLiteral("No camera in use");
    return QStringLiteral("No cameras detected");
}

void CameraLiveCard::showState() {
    const bool inUse = cameraService_->activeCount() > 0;
    symbol_->setSymbol(inUse ? QStringLiteral("camera.fill") : QStringLiteral("camera"),
                       inUse ? Palette::green() : accent_);
    // Repeating the same state is harmless to the animation: setPulsing returns early, so a pulse
    // already running is not restarted by every devicesChanged.
    symbol_->setPulsing(inUse);
    headline_->setText(inUse ? QStringLiteral("In Use") : QStringLiteral("Idle"));
    status_->setText(statusText(*cameraService_));
}

QString CameraLiveCard::headlineText() const { return headline_->text(); }
QString CameraLiveCard::shownStatusText() const { return status_->text(); }

// CameraDevicesCard

CameraDevicesCard::CameraDevicesCard(const QColor& accent, CameraMonitoringService* cameraService,
                                     QWidget* parent)
    : QWidget(parent), accent_(accent), cameraService_(cameraService) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* card = new SpecCard(QStringLiteral("Cameras"), QStringLiteral("web.camera"), accent_);
    // rebuild empties and refills only this layout, so the SpecCard around it is created once. The
    // pointer must be set before the first rebuild.
    content_ = card->contentLayout();
    bareLayout(this)->addWidget(card);
    connect(cameraService_, &CameraMonitoringService::devicesChanged, this,
            &CameraDevicesCard::rebuild);
    rebuild();
}

// Deletes the old rows at once and builds new ones, so a pointer to a row must not be kept across
// a devicesChanged signal.
void CameraDevicesCard::rebuild() {
    clearLayout(content_);
    const QVector<CameraDevice>& devices = cameraService_->devices();
    if (devices.isEmpty()) {
        content_->addWidget(new EmptyStateView(QStringLiteral("video.slash"),
                                               QStringLiteral("No cameras detected")));
        return;
    }
    // Rows appear in the order of the service's list, and the layout gives them their parent.
    for (const CameraDevice& d : devices) content_->addWidget(new CameraRow(d));
}
