#include "core/AppSettings.h"
#include "app/ui/ContentView.h"
#include "hardware/BatteryMonitoringService.h"
#include "menubar/ui/MenuBarController.h"
#include "monitors/CPUMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "settings/UpdateService.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QListWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

SidebarSelection page(SpecCategory c) { return SidebarSelection::spec(c); }

QListWidgetItem* rowNamed(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text && (list->item(i)->flags() & Qt::ItemIsSelectable)) return list->item(i);
    return nullptr;
}

TEST(ContentView, BackAndForwardFromTheKeyboardAndTheMouseSideButtons) {
    AppHarness h;
    ContentView view(h.services->environment());
    view.resize(1280, 800);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setSelection(page(SpecCategory::cpu));
    view.setSelection(page(SpecCategory::ram));
    TestSupport::spin(std::chrono::milliseconds(10));  // the visits settle
    QWidget* list = view.sidebarList()->viewport();
    const struct {
        const char* how;
        std::function<void()> act;
        SpecCategory expected;
    } steps[] = {
        {"Alt+Left", [&] { QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier); }, SpecCategory::cpu},
        {"Alt+Right", [&] { QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier); }, SpecCategory::ram},
        {"back button over the sidebar", [&] { QTest::mousePress(list, Qt::BackButton, {}, QPoint(40, 60)); },
         SpecCategory::cpu},
        {"back button over the page", [&] { QTest::mousePress(view.detailView(), Qt::BackButton, {}, QPoint(200, 200)); },
         SpecCategory::summary},
        {"forward button", [&] { QTest::mousePress(view.detailView(), Qt::ForwardButton, {}, QPoint(200, 200)); },
         SpecCategory::cpu},
    };
    for (const auto& step : steps) {
        step.act();
        TestSupport::spin(std::chrono::milliseconds(10));
        EXPECT_EQ(view.selection(), page(step.expected)) << step.how;
    }
    EXPECT_EQ(view.history().entries().size(), 3);  // moving in the history adds no visit
}

TEST(ContentView, TheSidebarRowWithTheKeyboardFocusIsMarked) {
    AppHarness h;
    ContentView view(h.services->environment());
    QListWidget* list = view.sidebarList();
    list->resize(240, 600);
    const QModelIndex cpu = list->indexFromItem(rowNamed(list, QStringLiteral("CPU")));
    auto render = [&](QStyle::State state) {
        QImage image(240, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = QRect(0, 0, 240, 30);
        option.state = state;
        list->itemDelegate()->paint(&painter, option, cpu);
        return image;
    };
    const QStyle::State plain = QStyle::State_Enabled;
    EXPECT_NE(render(plain | QStyle::State_HasFocus), render(plain));
    EXPECT_NE(render(plain | QStyle::State_Selected | QStyle::State_HasFocus), render(plain | QStyle::State_Selected));
}

TEST(ContentView, SidebarHasTheGroupsInOrder) {
    AppHarness h;
    ContentView view(h.services->environment());
    QStringList texts;
    for (int i = 0; i < view.sidebarList()->count(); ++i)
        if (!view.sidebarList()->item(i)->text().isEmpty()) texts << view.sidebarList()->item(i)->text();
    EXPECT_EQ(texts.join(QLatin1Char('|')),
              QStringLiteral("Summary|System|Operating System|Hardware|CPU|RAM|Battery|Motherboard|Graphics|"
                             "Storage|Optical Drives|Devices|Audio|Camera|Peripherals|Network|Settings"));
    // Headers are not selectable.
    EXPECT_EQ(rowNamed(view.sidebarList(), QStringLiteral("Hardware")), nullptr);
}

TEST(ContentView, SelectingPagesRecordsHistoryAndRefreshFollowsTheSelection) {
    AppHarness h;
    ContentView view(h.services->environment());
    EXPECT_EQ(view.selection(), page(SpecCategory::summary));
    EXPECT_FALSE(view.backAction()->isEnabled());
    EXPECT_FALSE(view.forwardAction()->isEnabled());
    EXPECT_TRUE(view.refreshAction()->isVisible());
    ASSERT_NE(view.detailView(), nullptr);

    // A click in the sidebar, then a programmatic selection.
    view.sidebarList()->setCurrentItem(rowNamed(view.sidebarList(), QStringLiteral("CPU")));
    EXPECT_EQ(view.selection(), page(SpecCategory::cpu));
    view.setSelection(page(SpecCategory::ram));
    EXPECT_EQ(view.history().entries().size(), 3);
    EXPECT_EQ(view.history().index(), 2);
    EXPECT_TRUE(view.backAction()->isEnabled());

    view.backAction()->trigger();
    EXPECT_EQ(view.selection(), page(SpecCategory::cpu));
    EXPECT_TRUE(view.sidebarList()->currentItem()->isSelected());
    EXPECT_EQ(view.sidebarList()->currentItem()->text(), QStringLiteral("CPU"));
    EXPECT_EQ(view.history().entries().size(), 3);
    EXPECT_TRUE(view.forwardAction()->isEnabled());
    TestSupport::spin(std::chrono::milliseconds(20));  // the queued end of the back step
    EXPECT_FALSE(view.history().isHistoryNavigation());

    view.setSelection(SidebarSelection::settings());
    EXPECT_FALSE(view.refreshAction()->isVisible());
    EXPECT_EQ(view.history().entries().last(), SidebarSelection::settings());
    EXPECT_FALSE(view.forwardAction()->isEnabled());

    view.setSelection(std::nullopt);
    EXPECT_FALSE(view.refreshAction()->isVisible());
    EXPECT_EQ(view.history().entries().size(), 3);
    view.goBack();
    EXPECT_EQ(view.selection(), page(SpecCategory::cpu));
    EXPECT_TRUE(view.refreshAction()->isVisible());
}

TEST(ContentView, RefreshRebuildsTheDetailColumn) {
    AppHarness h;
    ContentView view(h.services->environment());
    QPointer<QWidget> before = view.detailView();
    view.refreshAction()->trigger();
    EXPECT_NE(view.detailView(), before.data());
    EXPECT_EQ(view.selection(), page(SpecCategory::summary));
    EXPECT_EQ(view.history().entries().size(), 1);
}

TEST(ContentView, AppearingRevealsTheSidebarAndInstallsTheOpenClosure) {
    AppHarness h;
    h.app.policy = ActivationPolicy::accessory;
    ContentView view(h.services->environment());
    EXPECT_FALSE(view.isSidebarRevealed());
    view.resize(1280, 800);
    view.show();
    EXPECT_EQ(h.app.policy, ActivationPolicy::regular);
    ASSERT_TRUE(bool(h.services->menuBarController->openMainWindow));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view.isSidebarRevealed(); }, std::chrono::seconds(2)));
    EXPECT_GE(view.sidebarList()->width(), ContentView::sidebarWidth);
    h.services->menuBarController->openMainWindow();
    EXPECT_GE(h.app.activations, 1);
}

AvailableUpdate update(const char* version, long long build) {
    AvailableUpdate u;
    u.version = QString::fromLatin1(version);
    u.build = build;
    u.downloadURL = QUrl(QStringLiteral("https://example.invalid/p.zip"));
    return u;
}

TEST(ContentView, UpdateAlertFollowsTheAvailableState) {
    AppHarness h;
    UpdateService& updates = *h.services->updateService;
    ContentView view(h.services->environment());
    view.show();
    EXPECT_EQ(view.updateAlert(), nullptr);

    updates.setState(UpdateService::Available{update("2.1", 42)});
    QMessageBox* alert = view.updateAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Update Available"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Pellmont 2.1 is available. The app will update and relaunch automatically."));
    QPushButton* later = nullptr;
    QPushButton* now = nullptr;
    for (QAbstractButton* b : alert->buttons()) {
        if (b->text() == QStringLiteral("Later")) later = qobject_cast<QPushButton*>(b);
        if (b->text() == QStringLiteral("Update Now")) now = qobject_cast<QPushButton*>(b);
    }
    ASSERT_TRUE(later && now);

    later->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view.updateAlert() == nullptr; }));
    EXPECT_NE(updates.availableUpdate(), nullptr);  // "Later" changes no state

    // A newer update brings the alert back, its version as plain text; "Update Now" starts the
    // installation.
    updates.setState(UpdateService::Available{update("<b>2.2</b>", 43)});
    ASSERT_NE(view.updateAlert(), nullptr);
    auto* informative = view.updateAlert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().contains(QStringLiteral("<b>2.2</b>")));
    for (QAbstractButton* b : view.updateAlert()->buttons())
        if (b->text() == QStringLiteral("Update Now")) b->click();
    EXPECT_TRUE(std::holds_alternative<UpdateService::Downloading>(updates.state()));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view.updateAlert() == nullptr; }));
}

}  // namespace
