// Renders every hardware page offscreen at the main window's detail width and checks that no
// text is clipped. With PELLMONT_PAGE_SHOTS set to a folder, it also writes one PNG per page.
#include "core/PageCatalogue.h"
#include "ui/DarkLook.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "hardware/SystemInfo.h"
#include "app/ui/DetailColumn.h"
#include "app/ui/PageBuilders.h"
#include "ui/Components.h"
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
#include <map>
#include <memory>

namespace {

// Fully described laptop, used wherever a test compares card texts or needs long, realistic names.
// No used figure is set, neither for the whole storage nor for a volume, so the cards have to work
// it out from total and free. The expected texts below repeat these values literally, so a change
// here must be made there too.
SystemInfo richInfo() {
    SystemInfo info;
    info.modelIdentifier = QStringLiteral("20UAS0N100");
    info.machine = QStringLiteral("x86_64");
    info.boardID = QStringLiteral("20UAS0N100");
    info.platformUUID = QStringLiteral("4C4C4544-0042-3510-8048-B4C04F4E3332");
    info.marketingName = QStringLiteral("ThinkPad T14 Gen 1");
    // The Motherboard card is expected to show this as eight bullets, so the plain number must not
    // turn up among its labels.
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
    // Name only, no capacity: the Volumes card is then expected to show just "backup", without
    // size texts.
    usb.name = QStringLiteral("backup");
    info.volumes = {root, usb};
    info.gpus = {QStringLiteral("Intel Corporation CometLake-U GT2 [UHD Graphics]")};
    info.audioDevices = {QStringLiteral("HDA Intel PCH"), QStringLiteral("USB Audio")};
    info.peripherals = {QStringLiteral("Integrated Camera"), QStringLiteral("USB Receiver")};
    NetworkInterfaceInfo wl;
    wl.name = QStringLiteral("wlp0s20f3");
    // The IPv6 address with its zone suffix is one long text without spaces, a hard case for the
    // width check.
    wl.addresses = {QStringLiteral("192.168.1.23"),
                    QStringLiteral("fe80::1c2b:3dff:fe4e:5f60%wlp0s20f3")};
    info.networkInterfaces = {wl};
    return info;
}

// Labels that neither wrap nor elide must get the width they ask for.
void expectNothingClipped(QWidget* root, const QString& page) {
    // findChildren searches the whole tree below root, so labels nested in cards and rows are
    // checked too. Their widths mean something only after layout, which is why renderAll shows and
    // sizes the page before it calls this.
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if root did, so a label hidden on purpose
        // is left out. A wrapping label may be narrower than its text on one line and still show
        // all of it.
        if (!label->isVisibleTo(root) || label->wordWrap() || label->text().isEmpty()) continue;
        // The size hint is the room the full text needs: a hint of 120 in a label 100 wide means a
        // cut text. EXPECT instead of ASSERT lets one run name each clipped label on the page.
        EXPECT_GE(label->width(), label->sizeHint().width())
            << page.toStdString() << ": \"" << label->text().toStdString() << "\"";
    }
}

// One camera with every field filled and two video modes, and one with an empty third field and no
// modes, so the camera page is laid out with both full and sparse details.
class TwoCameras : public CameraSource {
public:
    std::vector<CameraDescription> cameras() override {
        CameraDescription builtIn{QStringLiteral("/dev/video0"),
                                  QStringLiteral("Integrated Camera: Integrated C"),
                                  QStringLiteral("Chicony Electronics Co.,Ltd."),
                                  QStringLiteral("04f2:b6dd"),
                                  CameraKind::builtInWideAngle,
                                  {{1280, 720, {30}}, {640, 480, {30, 15}}}};
        CameraDescription webcam{QStringLiteral("/dev/video2"),
                                 QStringLiteral("C270 HD WEBCAM"),
                                 QString(),
                                 QStringLiteral("046d:0825"),
                                 CameraKind::external,
                                 {}};
        return {builtIn, webcam};
    }
    // The ID must match the webcam's first field exactly; that makes one camera in use while the
    // other is idle.
    QSet<QString> streamingCameraIDs() override { return {QStringLiteral("/dev/video2")}; }
};

// The services are locals that outlive each page, because env holds plain pointers to them and
// every view is destroyed at the end of its loop pass. The return type has to stay void, since
// ASSERT_NE leaves the function with a bare return. A null camera source is allowed.
void renderAll(const SystemInfo& info, const QString& tag, BatteryMonitoringService::Reader reader,
               std::unique_ptr<CameraSource> cameraSource = nullptr) {
    applyDarkLook(*qApp);
    BatteryMonitoringService battery(std::move(reader));
    CameraMonitoringService cameras(std::move(cameraSource));
    AppHarness harness;  // this machine's monitors
    ViewEnvironment env = harness.container->environment();
    // env is a copy, so replacing these pointers leaves the harness's own container as it was.
    env.batteryService = &battery;
    env.cameraService = &cameras;
    const char* shots = std::getenv("PELLMONT_PAGE_SHOTS");
    for (SpecCategory category : allSpecCategories()) {
        // The unique_ptr owns the page, which has no parent widget to delete it.
        std::unique_ptr<QWidget> view(makePage(category, info, env));
        auto* area = qobject_cast<QScrollArea*>(view.get());
        ASSERT_NE(area, nullptr);
        view->resize(1040, 840);
        // Showing the view activates its layouts; without that the viewport width read below would
        // not be the one a user gets.
        view->show();
        QWidget* page = area->widget();
        const int width = area->viewport()->width();
        // The page takes the viewport's width and its full height, so the picture also holds what
        // would need scrolling. heightForWidth gives -1 when the layout has no such dependency,
        // and qMax then falls back to the size hint.
        page->resize(width, qMax(page->heightForWidth(width), page->sizeHint().height()));
        expectNothingClipped(page, title(category));
        // getenv returns null when the variable is unset; the width check above runs either way.
        if (shots) {
            QDir().mkpath(QString::fromLocal8Bit(shots));
            QPixmap shot(page->size());
            shot.fill(QColor(30, 30, 36));  // the window's dark backdrop
            // DrawChildren alone leaves out the page's own window background, which would
            // otherwise paint over the backdrop just filled in.
            page->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            // The tag keeps the runs apart in one folder: a page titled "Some Page" in the "rich"
            // run becomes rich-Some_Page.png.
            shot.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + tag + QLatin1Char('-') +
                      title(category).replace(QLatin1Char(' '), QLatin1Char('_')) +
                      QStringLiteral(".png"));
        }
    }
}

}  // namespace

// One card as text: a card drawn from the description by everything it says, in order; a live
// card (it brings its own data) by its type.
QString describeCard(QWidget* card) {
    // className gives the nearest class with its own meta-object, so a card type without Q_OBJECT
    // would report its base class here.
    const QString type = QString::fromLatin1(card->metaObject()->className());
    // The texts of live cards change from moment to moment, so only their type can be compared.
    // The choice goes by name: a new live card that matches none of these patterns is described by
    // its labels instead.
    if (type.contains(QLatin1String("Live")) || type.contains(QLatin1String("ProcessList")) ||
        type.contains(QLatin1String("PerProcess")) || type.contains(QLatin1String("History")) ||
        type.startsWith(QLatin1String("Battery")) || type.startsWith(QLatin1String("Camera")))
        return type;
    QStringList texts;
    // Children come depth first in the order they were added to their parents, which gives the
    // texts their order in the description.
    for (const QWidget* part : card->findChildren<QWidget*>()) {
        // This works on a card that was never shown, because visibility is judged relative to the
        // card and not to the screen.
        if (!part->isVisibleTo(card)) continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(part))
            text = label->text();
        else if (const auto* fitted = qobject_cast<const FittedText*>(part))
            text = fitted->text();
        if (text.isEmpty()) continue;
        // The summary's hero line ends in this machine's uptime.
        if (const qsizetype dot = text.indexOf(QStringLiteral(" \u00B7 Up ")); dot >= 0)
            text = text.left(dot) + " \u00B7 Up …";
        texts << text;
    }
    return texts.join(QStringLiteral(" | "));
}

// Compares each page's cards as a list of texts, so a missing, extra, reordered or reworded card
// fails. The pages are built but not shown.
TEST(PageLayout, EachPageShowsItsCardsAndRowsInOrder) {
    applyDarkLook(*qApp);
    // Empty readings are enough: battery and camera cards are compared by type, not by content.
    BatteryMonitoringService battery([] { return BatteryInfo{}; });
    CameraMonitoringService cameras(nullptr);
    AppHarness harness;
    ViewEnvironment env = harness.container->environment();
    env.batteryService = &battery;
    env.cameraService = &cameras;
    env.platformTexts = nullptr;  // neutral words, not this machine's file system
    const SystemInfo info = richInfo();
    // Used space is 475.4 − 201.9 = 273.5 GB, and 273.5 / 475.4 = 0.575 is shown as 58%. The
    // summary's tiles expect shortened processor and graphics names, while the cards below them
    // expect the full ones.
    const std::map<SpecCategory, QStringList> expected = {
        {SpecCategory::summary,
         {
             R"(ThinkPad T14 Gen 1 | Debian GNU/Linux 12.8 · Up …)",
             R"(CPU | Intel(R) Core(TM) i7-10610U… | 4 cores · 1.8 GHz | MEMORY | 15.5 GB | Installed memory | STORAGE | 201.9 GB free | of 475.4 GB | GRAPHICS | Intel Corporation CometLake… | Integrated graphics)",
             R"(Overview | Model Identifier | 20UAS0N100 | Operating System | Debian GNU/Linux 12.8 | Processor | Intel(R) Core(TM) i7-10610U CPU @ 1.80GHz | Board ID | 20UAS0N100 | Memory | 15.5 GB)",
             R"(Graphics | Intel Corporation CometLake-U GT2 [UHD Graphics])",
             R"(Storage | 273.5 / 475.4 GB | Used 273.5 GB | Free 201.9 GB)",
         }},
        {SpecCategory::operatingSystem,
         {
             R"(Operating System | Version | Debian GNU/Linux 12 (bookworm) | Computer Name | workstation | Kernel | 6.1.0-28-amd64)",
         }},
        {SpecCategory::cpu,
         {
             R"(CPULiveUsageCard)",
             R"(Processor | Brand | Intel(R) Core(TM) i7-10610U CPU @ 1.80GHz | Physical Cores | 4 | Logical Cores | 8 | Frequency | 1.80 GHz)",
             R"(CPUProcessListCard)",
         }},
        {SpecCategory::ram,
         {
             R"(MemoryLiveUsageCard)",
             R"(MemoryPerProcessCard)",
             R"(Memory | Installed | 15.5 GB)",
         }},
        {SpecCategory::battery,
         {
             R"(BatteryLiveCard)",
             R"(BatteryHealthCard)",
             R"(BatteryDetailsCard)",
         }},
        {SpecCategory::motherboard,
         {
             R"(Motherboard | Model | ThinkPad T14 Gen 1 | Model Identifier | 20UAS0N100 | Serial Number | •••••••• | Machine | x86_64 | Board ID | 20UAS0N100 | Hardware UUID | 4C4C4544-0042-3510-8048-B4C04F4E3332)",
         }},
        {SpecCategory::graphics,
         {
             R"(Graphics | Intel Corporation CometLake-U GT2 [UHD Graphics])",
         }},
        {SpecCategory::storage,
         {
             R"(DiskLiveActivityCard)",
             R"(Disk Usage | 58% | used | Used | 273.5 GB | Free | 201.9 GB | Total | 475.4 GB)",
             R"(Volumes | / | 201.9 GB free | 475.4 GB total | backup)",
         }},
        {SpecCategory::opticalDrives,
         {
             R"(Optical Drives | None detected)",
         }},
        {SpecCategory::audio,
         {
             R"(Audio Devices | HDA Intel PCH | USB Audio)",
         }},
        {SpecCategory::camera,
         {
             R"(CameraLiveCard)",
             R"(CameraDevicesCard)",
         }},
        {SpecCategory::peripherals,
         {
             R"(USB & Bluetooth | Integrated Camera | USB Receiver)",
         }},
        {SpecCategory::network,
         {
             R"(NetworkLiveUsageCard)",
             R"(NetworkHistoryCard)",
             R"(wlp0s20f3 | Address | 192.168.1.23 | Address | fe80::1c2b:3dff:fe4e:5f60%wlp0s20f3)",
         }},
    };
    for (SpecCategory category : allSpecCategories()) {
        // makePageContent gives the page body itself, without the scroll area that makePage puts
        // around it, so its cards can be asked for directly.
        std::unique_ptr<QWidget> body(makePageContent(category, info, env));
        auto* page = qobject_cast<PageBody*>(body.get());
        ASSERT_NE(page, nullptr);
        QStringList cards;
        for (QWidget* card : page->cards()) cards << describeCard(card);
        // Checked before at(), which would throw for a category without an entry. A new category
        // therefore needs its expected cards added above.
        ASSERT_TRUE(expected.count(category));
        EXPECT_EQ(cards, expected.at(category)) << rawValue(category).toStdString();
    }
}

// With a reserve for root, used + free falls short of the total: every storage card shows the
// file system's size as its total and the share of what users may fill, as df does.
TEST(PageLayout, StorageCardsShowTheSizeAndTheShareUsersMayFill) {
    AppHarness harness;
    ViewEnvironment env = harness.container->environment();
    env.platformTexts = nullptr;
    SystemInfo info = richInfo();
    // The description and its first volume get the same figures, so all three cards must agree. Of
    // 256 GB, 20 are used and 76 free; the other 160 are reserved. Users may fill 20 + 76 = 96,
    // and 20 / 96 = 0.208 is shown as 21%, where 20 / 256 would give 8%.
    info.storageTotalGB = info.volumes[0].totalGB = 256;
    info.storageUsedGB = info.volumes[0].usedGB = 20;
    info.storageFreeGB = info.volumes[0].freeGB = 76;
    const struct {
        SpecCategory category;
        QString card;
    } cases[] = {
        {SpecCategory::summary,
         QStringLiteral("Storage | 20.0 / 256.0 GB | Used 20.0 GB | Free 76.0 GB")},
        {SpecCategory::storage,
         QStringLiteral(
             "Disk Usage | 21% | used | Used | 20.0 GB | Free | 76.0 GB | Total | 256.0 GB")},
        {SpecCategory::storage,
         QStringLiteral("Volumes | / | 76.0 GB free | 256.0 GB total | backup")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card.toStdString());
        std::unique_ptr<QWidget> body(makePageContent(c.category, info, env));
        auto* page = qobject_cast<PageBody*>(body.get());
        ASSERT_NE(page, nullptr);
        QWidget* card = nullptr;
        // The card is found by its whole description, so one wrong figure leaves card null and the
        // ASSERT below reports it.
        for (QWidget* each : page->cards())
            if (describeCard(each) == c.card) card = each;
        ASSERT_NE(card, nullptr);
        const QList<StorageBar*> bars = card->findChildren<StorageBar*>();
        // The Volumes card lists two volumes but must hold one bar, as "backup" has no capacity to
        // draw.
        ASSERT_EQ(bars.size(), 1);
        // The bar is drawn from the rounded percentage, 0.21, and not from 0.2083, so that it
        // agrees with the printed figure.
        EXPECT_DOUBLE_EQ(bars[0]->usedFraction(), 0.21);
    }
}

TEST(PageLayout, everyPageOfAFullDescriptionFits) {
    // The fullest case: long names, a laptop battery reading and two cameras.
    renderAll(richInfo(), QStringLiteral("rich"), laptopBatteryReading,
              std::make_unique<TwoCameras>());
}

TEST(PageLayout, everyPageOfThisMachineFits) {
    // What is laid out here depends on the computer that runs the test, so a failure may not
    // repeat elsewhere. The battery is read through a new LinuxPowerSources at each call, and no
    // camera source is given.
    renderAll(SystemInfo::gatherFrom(LinuxHardwareSource()), QStringLiteral("machine"),
              [] { return BatteryInfo::readFrom(LinuxPowerSources()); });
}

TEST(PageLayout, everyPageOfAnEmptyDescriptionFits) {
    // With nothing known, the pages must still be built, and whatever they show instead of values
    // must fit.
    renderAll(SystemInfo{}, QStringLiteral("empty"), [] { return BatteryInfo{}; });
}

TEST(PageLayout, TheDiskFigureAndItsWordShareOneBaseline) {
    applyDarkLook(*qApp);
    AppHarness harness;
    const ViewEnvironment env = harness.container->environment();
    // Declared after the harness, so the view is destroyed before the services its environment
    // came from.
    std::unique_ptr<QWidget> view(makePage(SpecCategory::storage, richInfo(), env));
    view->resize(1040, 840);
    view->show();
    QLabel* figure = nullptr;
    QLabel* word = nullptr;
    // The labels are found by their text: "58%" follows from richInfo's storage figures and has to
    // change along with them.
    for (QLabel* l : view->findChildren<QLabel*>()) {
        if (l->text() == QLatin1String("58%")) figure = l;
        if (l->text() == QLatin1String("used")) word = l;
    }
    ASSERT_TRUE(figure && word);
    // Where each text's baseline lies on the page: its top, its margins and its font's ascent.
    auto baseline = [&](QLabel* l) {
        return l
            ->mapTo(view.get(),
                    QPoint(0, l->contentsMargins().top() + QFontMetrics(l->font()).ascent()))
            .y();
    };
    // Both heights are mapped to the view, a common ancestor, so they can be compared even if the
    // labels have different parents or fonts.
    EXPECT_EQ(baseline(figure), baseline(word));
}
