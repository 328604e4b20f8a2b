/*
 * Keeps a list of the cameras, each marked as in use or not, up to date while the page asks for
 * it. updateMonitoring() starts or stops a loop whose runs build a new list in scanDevices() and
 * publish it through setDevices(). Each scan replaces the whole list, so references into an
 * earlier one do not stay valid. The helpers at the end turn a camera's kind and formats into the
 * values to display.
 */
#include "hardware/CameraMonitoringService.h"

#include "core/PeriodicLoop.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

CameraMonitoringService::CameraMonitoringService(std::unique_ptr<CameraSource> source,
                                                 std::chrono::milliseconds pollInterval,
                                                 QObject* parent)
    : DemandFlags(parent), source_(std::move(source)), pollInterval_(pollInterval) {}

CameraMonitoringService::~CameraMonitoringService() = default;

int CameraMonitoringService::activeCount() const {
    // Counts over the last published list and makes no new scan, so the result is as old as that
    // list.
    int n = 0;
    for (const CameraDevice& d : devices_)
        if (d.isInUse) ++n;
    return n;
}

void CameraMonitoringService::updateMonitoring() {
    // Only the page flag counts; unlike the battery service, this one does not poll for the menu
    // bar.
    if (pageActive())
        startPolling();
    else
        stopPolling();
}

void CameraMonitoringService::startPolling() {
    if (pollTask_) return;
    setDevices(scanDevices());
    // The loop's own first run would repeat the scan just made; it begins with the sleep.
    auto first = std::make_shared<bool>(true);
    pollTask_ = new PeriodicLoop(
        pollInterval_,
        [this, first] {
            if (*first) {
                *first = false;
                return;
            }
            setDevices(scanDevices());
        },
        this);
    pollTask_->start();
}

void CameraMonitoringService::stopPolling() {
    // Without a running loop there is nothing to cut short, so repeated stops queue no further
    // scans.
    if (!pollTask_) return;
    pollTask_->cancel();
    // Deferred because a listener to devicesChanged() may stop polling from within the loop's own
    // run.
    pollTask_->deleteLater();
    pollTask_ = nullptr;
    // A stop cuts the sleep short, and the cut-short pass still makes its scan.
    QTimer::singleShot(0, this, [this] { setDevices(scanDevices()); });
}

void CameraMonitoringService::setDevices(QVector<CameraDevice> devices) {
    devices_ = std::move(devices);
    Q_EMIT devicesChanged();  // camera records have no equality: every assignment announces
}

QVector<CameraDevice> CameraMonitoringService::scanDevices() {
    QVector<CameraDevice> list;
    if (!source_) return list;
    // Read once, before the cameras are walked, so that all of them are judged against the same
    // set. A camera that starts streaming during the scan shows as in use at the next one.
    const QSet<QString> running = source_->streamingCameraIDs();
    for (const CameraDescription& d : source_->cameras()) {
        CameraDevice device;
        device.id = d.uniqueID;
        device.name = d.name;
        device.manufacturer = d.manufacturer;
        device.modelID = d.modelID;
        device.typeDescription = typeDescription(d.kind);
        device.maxResolution = maxResolution(d.formats);
        device.maxFrameRate = maxFrameRate(d.formats);
        device.isInUse = running.contains(d.uniqueID);
        list.push_back(device);
    }
    return list;
}

QString CameraMonitoringService::typeDescription(CameraKind kind) {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later. CameraKind::other falls through to the general name.
    switch (kind) {
        case CameraKind::builtInWideAngle:
            return QStringLiteral("Built-in");
        case CameraKind::external:
            return QStringLiteral("External (USB)");
        case CameraKind::continuity:
            return QStringLiteral("Continuity Camera");
        case CameraKind::deskView:
            return QStringLiteral("Desk View");
        case CameraKind::other:
            break;
    }
    return QStringLiteral("Camera");
}

std::optional<QString> CameraMonitoringService::maxResolution(
    const std::vector<CameraFormat>& formats) {
    const CameraFormat* best = nullptr;
    // Starting below zero lets even a format of area 0 become the first candidate. The strict
    // comparison further down keeps the earlier of two equal areas.
    qint64 bestArea = -1;
    for (const CameraFormat& f : formats) {
        // Widened before multiplying, since 65536 by 65536 does not fit in 32 bits. 1920 by 1080
        // gives 2073600 and beats 1280 by 720 with 921600.
        const qint64 area = qint64(f.width) * qint64(f.height);
        if (area < 0) continue;
        if (area > bestArea) {
            best = &f;
            bestArea = area;
        }
    }
    if (!best) return std::nullopt;
    return QString::number(best->width) + QStringLiteral(" \u00D7 ") +
           QString::number(best->height);
}

std::optional<int> CameraMonitoringService::maxFrameRate(const std::vector<CameraFormat>& formats) {
    double best = 0;
    for (const CameraFormat& f : formats)
        for (double r : f.maxFrameRates) best = std::max(best, r);
    // No formats, no rates, or no rate above zero all mean unknown. Otherwise the highest rate is
    // rounded, so 29.97 is shown as 30.
    if (!(best > 0)) return std::nullopt;
    return int(std::min(std::round(best), 1e9));  // a broken driver's interval cannot overflow
}
