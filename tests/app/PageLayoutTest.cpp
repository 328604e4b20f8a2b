// Renders every hardware page offscreen at the main window's detail width and checks that no
// text is clipped. With PELLMONT_PAGE_SHOTS set to a folder, it also writes one PNG per page.
#include "core/PageCatalogue.h"
#include "ui/DarkLook.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/SystemInfo.h"
#include "app/ui/DetailColumn.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxPowerSources.h"
#include "support/AppHarness.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

#include "support/BatteryReadings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

SystemInfo richInfo() {
    SystemInfo info;
    info.modelIdentifier = QStringLiteral("20UAS0N100");
    info.machine = QStringLiteral("x86_64");
    info.boardID = QStringLiteral("20UAS0N100");
    info.platformUUID = QStringLiteral("4C4C4544-0042-3510-8048-B4C04F4E3332");
    info.marketingName = QStringLiteral("ThinkPad T14 Gen 1");
    info.serialNumber = QStringLiteral("PF2ABCDE");
    info.cpuBrand = QStringLiteral("Intel(R) Core(TM) i7-10610U CPU @ 1.80GHz");
    info.cpuCores = 8;
    info.cpuPhysicalCores = 4;
    info.cpuFrequencyGHz = 1.8;
    info.memoryGB = 15.5;
    info.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    info.osMarketingVersion = QStringLiteral("Debian GNU/Linux 12.8");
    info.osComputerName = QStringLiteral("workstation");
    info.osKernelVersion = QStringLiteral("6.1.0-28-amd64");
    info.storageTotalGB = 475.4;
    info.storageFreeGB = 201.9;
    VolumeInfo root;
    root.name = QStringLiteral("/");
    root.totalGB = 475.4;
    root.freeGB = 201.9;
    VolumeInfo usb;
    usb.name = QStringLiteral("backup");
    info.volumes = {root, usb};
    info.gpus = {QStringLiteral("Intel Corporation CometLake-U GT2 [UHD Graphics]")};
    info.audioDevices = {QStringLiteral("HDA Intel PCH"), QStringLiteral("USB Audio")};
    info.peripherals = {QStringLiteral("Integrated Camera"), QStringLiteral("USB Receiver")};
    NetworkInterfaceInfo wl;
    wl.name = QStringLiteral("wlp0s20f3");
    wl.addresses = {QStringLiteral("192.168.1.23"), QStringLiteral("fe80::1c2b:3dff:fe4e:5f60%wlp0s20f3")};
    info.networkInterfaces = {wl};
    return info;
}

// Labels that neither wrap nor elide must get the width they ask for.
void expectNothingClipped(QWidget* root, const QString& page) {
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->wordWrap() || label->text().isEmpty()) continue;
        EXPECT_GE(label->width(), label->sizeHint().width())
            << page.toStdString() << ": \"" << label->text().toStdString() << "\"";
    }
}

class TwoCameras : public CameraSource {
public:
    std::vector<CameraDescription> cameras() override {
        CameraDescription builtIn{QStringLiteral("/dev/video0"), QStringLiteral("Integrated Camera: Integrated C"),
                                  QStringLiteral("Chicony Electronics Co.,Ltd."), QStringLiteral("04f2:b6dd"),
                                  CameraKind::builtInWideAngle, {{1280, 720, {30}}, {640, 480, {30, 15}}}};
        CameraDescription webcam{QStringLiteral("/dev/video2"), QStringLiteral("C270 HD WEBCAM"), QString(),
                                 QStringLiteral("046d:0825"), CameraKind::external, {}};
        return {builtIn, webcam};
    }
    QSet<QString> streamingCameraIDs() override { return {QStringLiteral("/dev/video2")}; }
};

void renderAll(const SystemInfo& info, const QString& tag, BatteryMonitoringService::Reader reader,
               std::unique_ptr<CameraSource> cameraSource = nullptr) {
    applyDarkLook(*qApp);
    BatteryMonitoringService battery(std::move(reader));
    CameraMonitoringService cameras(std::move(cameraSource));
    AppHarness harness;  // this machine's monitors
    ViewEnvironment env = harness.services->environment();
    env.batteryService = &battery;
    env.cameraService = &cameras;
    const char* shots = std::getenv("PELLMONT_PAGE_SHOTS");
    for (SpecCategory category : allSpecCategories()) {
        std::unique_ptr<QWidget> view(makePage(category, info, env));
        auto* area = qobject_cast<QScrollArea*>(view.get());
        ASSERT_NE(area, nullptr);
        view->resize(1040, 840);
        view->show();
        QWidget* page = area->widget();
        const int width = area->viewport()->width();
        page->resize(width, qMax(page->heightForWidth(width), page->sizeHint().height()));
        expectNothingClipped(page, title(category));
        if (shots) {
            QDir().mkpath(QString::fromLocal8Bit(shots));
            QPixmap shot(page->size());
            shot.fill(QColor(30, 30, 36));  // the window's dark backdrop
            page->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            shot.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + tag + QLatin1Char('-') +
                              title(category).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".png"));
        }
    }
}

}  // namespace

TEST(PageLayout, everyPageOfAFullDescriptionFits) {
    renderAll(richInfo(), QStringLiteral("rich"), laptopBatteryReading, std::make_unique<TwoCameras>());
}

TEST(PageLayout, everyPageOfThisMachineFits) {
    renderAll(SystemInfo::gatherFrom(LinuxHardwareSource()), QStringLiteral("machine"),
              [] { return BatteryInfo::readFrom(LinuxPowerSources()); });
}

TEST(PageLayout, everyPageOfAnEmptyDescriptionFits) {
    renderAll(SystemInfo{}, QStringLiteral("empty"), [] { return BatteryInfo{}; });
}
