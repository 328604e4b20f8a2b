/*
 * Drives a real ContentView through its sidebar, its actions and sent key and mouse events, and
 * checks the selection, the history, the drawn pixels and the update alert that follow. The view
 * works on the environment of an AppHarness; the refresh tests point that environment at a
 * ChangingMachine, whose files are rewritten between the first read and the refresh, so old and
 * new values can be told apart. Some effects arrive only through the event loop, so the tests spin
 * it or wait for a condition before they look. The harness is declared before the view in these
 * tests, so the view is destroyed first.
 */
#include "core/AppSettings.h"
#include "app/ui/ContentView.h"
#include "hardware/BatteryMonitoringService.h"
#include "menubar/ui/MenuBarController.h"
#include "monitors/CPUMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "settings/UpdateService.h"
#include "support/AnimationClock.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"
#include "app/ui/PageBuilders.h"
#include "hardware/SystemInfo.h"
#include "monitors/ui/CPUProcessListCard.h"
#include "network/ui/NetworkHistoryCard.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "ui/Components.h"
#include "ui/Motion.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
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

// Compares the whole text and skips rows that cannot be selected, so a group header gives nullptr
// even though its text matches. The first match wins.
QListWidgetItem* rowNamed(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text && (list->item(i)->flags() & Qt::ItemIsSelectable))
            return list->item(i);
    return nullptr;
}

// The steps share one history and rely on their order. The two visits leave Summary, CPU, RAM with
// the index on 2; the five steps then move it to 1, 2, 1, 0 and 1, which gives the expected pages
// CPU, RAM, CPU, Summary and CPU.
TEST(ContentView, BackAndForwardFromTheKeyboardAndTheMouseSideButtons) {
    AppHarness h;
    ContentView view(h.container->environment());
    view.resize(1280, 800);
    view.show();
    // Qt runs window shortcuts only in the active window, so the key steps would do nothing
    // without this. The test stops at the next line if the window does not become active.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setSelection(page(SpecCategory::cpu));
    view.setSelection(page(SpecCategory::ram));
    TestSupport::spin(std::chrono::milliseconds(10));  // the visits settle
    // An item view gets its mouse events on the viewport, not on the list widget itself, so that
    // is where a real press over the sidebar would arrive.
    QWidget* list = view.sidebarList()->viewport();
    const struct {
        const char* how;
        std::function<void()> act;
        SpecCategory expected;
    } steps[] = {
        {"Alt+Left", [&] { QTest::keyClick(&view, Qt::Key_Left, Qt::AltModifier); },
         SpecCategory::cpu},
        {"Alt+Right", [&] { QTest::keyClick(&view, Qt::Key_Right, Qt::AltModifier); },
         SpecCategory::ram},
        {"back button over the sidebar",
         [&] { QTest::mousePress(list, Qt::BackButton, {}, QPoint(40, 60)); }, SpecCategory::cpu},
        {"back button over the page",
         [&] { QTest::mousePress(view.detailView(), Qt::BackButton, {}, QPoint(200, 200)); },
         SpecCategory::summary},
        {"forward button",
         [&] { QTest::mousePress(view.detailView(), Qt::ForwardButton, {}, QPoint(200, 200)); },
         SpecCategory::cpu},
    };
    for (const auto& step : steps) {
        step.act();
        // The end of a back or forward step is queued. Running the loop here clears it, so that no
        // step starts while the one before it still counts as navigation.
        TestSupport::spin(std::chrono::milliseconds(10));
        EXPECT_EQ(view.selection(), page(step.expected)) << step.how;
    }
    EXPECT_EQ(view.history().entries().size(), 3);  // moving in the history adds no visit
}

TEST(ContentView, TheSidebarRowWithTheKeyboardFocusIsMarked) {
    AppHarness h;
    ContentView view(h.container->environment());
    QListWidget* list = view.sidebarList();
    list->resize(240, 600);
    const QModelIndex cpu = list->indexFromItem(rowNamed(list, QStringLiteral("CPU")));
    // Paints the CPU row alone, through the list's own delegate, into an image off the screen. The
    // state comes from the caller and replaces what initFrom() took from the list, so the result
    // does not depend on which widget really has the focus. The black fill gives every image the
    // same background, so two images differ only by what the delegate drew.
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
    // The focus mark is checked on a plain row and on a selected one, because a mark that the
    // selection colour covers would pass the first comparison and fail the second.
    const QStyle::State plain = QStyle::State_Enabled;
    EXPECT_NE(render(plain | QStyle::State_HasFocus), render(plain));
    EXPECT_NE(render(plain | QStyle::State_Selected | QStyle::State_HasFocus),
              render(plain | QStyle::State_Selected));
}

TEST(ContentView, SidebarHasTheGroupsInOrder) {
    AppHarness h;
    ContentView view(h.container->environment());
    QStringList texts;
    // Rows without text are left out; headers and pages are kept together, so the joined string
    // fixes their order as well as their grouping.
    for (int i = 0; i < view.sidebarList()->count(); ++i)
        if (!view.sidebarList()->item(i)->text().isEmpty())
            texts << view.sidebarList()->item(i)->text();
    EXPECT_EQ(texts.join(QLatin1Char('|')),
              QStringLiteral(
                  "Summary|System|Operating System|Hardware|CPU|RAM|Battery|Motherboard|Graphics|"
                  "Storage|Optical Drives|Devices|Audio|Camera|Peripherals|Network|Settings"));
    // Headers are not selectable.
    EXPECT_EQ(rowNamed(view.sidebarList(), QStringLiteral("Hardware")), nullptr);
}

// Follows one history through a click, a set selection, a back step, a visit to the settings and a
// cleared selection. Each block starts from the entries and index the block before it left, so a
// step added in the middle changes the numbers below.
TEST(ContentView, SelectingPagesRecordsHistoryAndRefreshFollowsTheSelection) {
    AppHarness h;
    ContentView view(h.container->environment());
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

    // Back moves the index from 2 to 1 and leaves RAM in the list: still three entries, with one
    // ahead for Forward.
    view.backAction()->trigger();
    EXPECT_EQ(view.selection(), page(SpecCategory::cpu));
    // The sidebar has to follow a selection it did not cause. The current item and the selected
    // item are separate things in Qt, so both are checked.
    EXPECT_TRUE(view.sidebarList()->currentItem()->isSelected());
    EXPECT_EQ(view.sidebarList()->currentItem()->text(), QStringLiteral("CPU"));
    EXPECT_EQ(view.history().entries().size(), 3);
    EXPECT_TRUE(view.forwardAction()->isEnabled());
    TestSupport::spin(std::chrono::milliseconds(20));  // the queued end of the back step
    EXPECT_FALSE(view.history().isHistoryNavigation());

    // This has to come after the flag is down, since a visit made during a history step is not
    // recorded. RAM lies ahead of CPU and is dropped, so the entries become Summary, CPU,
    // Settings: three again, with nothing left ahead.
    view.setSelection(SidebarSelection::settings());
    EXPECT_FALSE(view.refreshAction()->isVisible());
    EXPECT_EQ(view.history().entries().last(), SidebarSelection::settings());
    EXPECT_FALSE(view.forwardAction()->isEnabled());

    // An empty selection is not recorded, so the index stays on Settings. Going back therefore
    // leads to CPU, the entry before Settings, and not to Settings itself.
    view.setSelection(std::nullopt);
    EXPECT_FALSE(view.refreshAction()->isVisible());
    EXPECT_EQ(view.history().entries().size(), 3);
    view.goBack();
    EXPECT_EQ(view.selection(), page(SpecCategory::cpu));
    EXPECT_TRUE(view.refreshAction()->isVisible());
}

// A copy of a fixture machine whose description a test may change between two reads.
struct ChangingMachine {
    // Declared before the source, so it is destroyed after it: the directory and its files are
    // removed only when nothing reads from them any more.
    QTemporaryDir dir;
    std::unique_ptr<LinuxHardwareSource> source;
    // Gathered once in the constructor. A later write() changes the files but not this object, so
    // it keeps the description from before the change.
    SystemInfo first;
    ChangingMachine() {
        const QString from = TestSupport::fixture(QStringLiteral("hardware/laptop"));
        // The "/." at the end copies the contents of the fixture and not the directory itself, so
        // that proc/cpuinfo lies directly under the temporary root. The call returns only when cp
        // has ended, so the source below reads a complete copy.
        QProcess::execute(QStringLiteral("cp"),
                          {QStringLiteral("-a"), from + QStringLiteral("/."), dir.path()});
        source = std::make_unique<LinuxHardwareSource>(dir.path());
        first = SystemInfo::gatherFrom(*source);
    }
    // Replaces the whole file. The directory it lies in must exist already, as QFile does not
    // create one. The text is flushed when f is closed at the end of the function, so the next
    // read sees it. A failed ASSERT leaves only this function and marks the test as failed; the
    // caller runs on.
    void write(const QString& relative, const QByteArray& text) {
        QFile f(dir.path() + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

// isVisibleTo() asks whether the row would show if root did, so rows inside a hidden card are left
// out while root itself need not be on the screen.
QStringList rowValues(QWidget* root) {
    QStringList out;
    for (SpecRow* row : root->findChildren<SpecRow*>())
        if (row->isVisibleTo(root)) out << row->value();
    return out;
}

TEST(ContentView, RefreshShowsTheDescriptionAgainAndLiveCardsKeepTheirState) {
    AppHarness h;
    ChangingMachine machine;
    // A copy of the harness's environment in which only the hardware source and the first
    // description are replaced. Both are pointers into machine, which is therefore declared before
    // the view and outlives it.
    ViewEnvironment env = h.container->environment();
    env.hardware = machine.source.get();
    env.systemInfo = &machine.first;
    ContentView view(env);
    view.resize(1280, 800);
    view.show();

    // The CPU page: the process table sorted by name, ascending.
    view.setSelection(page(SpecCategory::cpu));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return h.container->services.cpuService->pageActive(); }));
    QWidget* detail = view.detailView();
    auto* table = detail->findChild<CPUProcessListCard*>();
    ASSERT_NE(table, nullptr);
    // Set on the card itself, so the checks after the refresh can tell whether the sorting
    // survived it.
    table->setSortFieldIndex(2);
    table->setDescending(false);
    EXPECT_TRUE(rowValues(detail).contains("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
    machine.write(QStringLiteral("proc/cpuinfo"),
                  "processor\t: 0\nmodel name\t: Brand New CPU @ 4.00GHz\nprocessor\t: 1\n"
                  "model name\t: Brand New CPU @ 4.00GHz\n");
    // Attached only after the page has become active, or that first change would be counted too. A
    // page torn down and built again would end with pageActive() true as well; only the number of
    // signals tells the two apart.
    QSignalSpy demand(h.container->services.cpuService, &DemandFlags::pageActiveChanged);
    view.refreshAction()->trigger();
    TestSupport::spin(std::chrono::milliseconds(10));
    EXPECT_EQ(view.detailView(), detail);
    EXPECT_EQ(detail->findChild<CPUProcessListCard*>(), table);
    EXPECT_EQ(table->sortFieldIndex(), 2);
    EXPECT_FALSE(table->descending());
    EXPECT_TRUE(rowValues(detail).contains("Brand New CPU @ 4.00GHz"));
    EXPECT_FALSE(rowValues(detail).contains("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"));
    EXPECT_EQ(demand.count(), 0);  // the demand neither dropped nor rose
    EXPECT_TRUE(h.container->services.cpuService->pageActive());

    // The Network page: the history card keeps its range; the header and the cards stay in order.
    view.setSelection(page(SpecCategory::network));
    auto* history = view.detailView()->findChild<NetworkHistoryCard*>();
    ASSERT_NE(history, nullptr);
    history->setRange(HistoryRange::week);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return h.container->services.networkService->pageActive(); }));
    QSignalSpy network(h.container->services.networkService, &DemandFlags::pageActiveChanged);
    const auto* body = view.detailView()->findChild<PageBody*>();
    // The list is copied before the refresh. Afterwards its pointers are only compared, never
    // followed, because cards past the first two may have been replaced.
    const QList<QWidget*> before = body->cards();
    view.refreshAction()->trigger();
    TestSupport::spin(std::chrono::milliseconds(10));
    EXPECT_EQ(view.detailView()->findChild<NetworkHistoryCard*>(), history);
    EXPECT_EQ(history->range(), HistoryRange::week);
    EXPECT_EQ(network.count(), 0);
    ASSERT_EQ(body->cards().size(), before.size());
    EXPECT_EQ(body->cards().mid(0, 2), before.mid(0, 2));  // the live cards, in their places
    // Summary, CPU and Network. Neither of the two refreshes counts as a visit.
    EXPECT_EQ(view.history().entries().size(), 3);
}

// Refresh shows the description gathered again with the spring: the old card fades out over
// the new one, and at the end only the new one shows.
TEST(ContentView, RefreshFadesTheOldDescriptionOutAlongTheSpring) {
    AppHarness h;
    ChangingMachine machine;
    ViewEnvironment env = h.container->environment();
    env.hardware = machine.source.get();
    env.systemInfo = &machine.first;
    ContentView view(env);
    view.resize(1280, 800);
    view.show();
    view.setSelection(page(SpecCategory::cpu));
    QWidget* detail = view.detailView();
    auto* body = detail->findChild<PageBody*>();
    ASSERT_NE(body, nullptr);
    // Finds a row with the given value, then climbs its parents up to the widget that is a direct
    // child of the body, which is the card. Gives nullptr when no row holds the value, so it also
    // serves as the condition to wait on.
    const auto cardOf = [&](const QString& value) -> QWidget* {
        for (SpecRow* row : body->findChildren<SpecRow*>())
            if (row->value() == value)
                for (QWidget* w = row; w && w != body; w = w->parentWidget())
                    if (w->parentWidget() == body) return w;
        return nullptr;
    };
    const QString oldName = QStringLiteral("11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return cardOf(oldName) && cardOf(oldName)->isVisible(); }));
    // Taken before the refresh and used for every frame, so the images have the same size and can
    // be compared pixel by pixel. The card is a child of the body, so its geometry is already in
    // the coordinates grab() expects.
    const QRect area = cardOf(oldName)->geometry();
    machine.write(QStringLiteral("proc/cpuinfo"),
                  "processor\t: 0\nmodel name\t: Brand New CPU @ 4.00GHz\nprocessor\t: 1\n"
                  "model name\t: Brand New CPU @ 4.00GHz\n");

    AnimationClock clock;
    const int duration = Motion::springDurationMs();
    view.refreshAction()->trigger();
    clock.advance(0);
    ASSERT_NE(cardOf(QStringLiteral("Brand New CPU @ 4.00GHz")), nullptr);
    // Destroys at once what was handed to deleteLater(). Old text in the first frame can then not
    // come from a widget that is merely waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto shot = [&] { return body->grab(area).toImage(); };
    // The three frames lie at the start, at a third of the spring and past its end. With a
    // duration of 300 ms they would be at 0, 100 and 400 ms.
    const QImage start = shot();
    clock.advance(duration / 3);
    const QImage middle = shot();
    clock.advance(duration);
    const QImage end = shot();
    // Counts the pixels that differ between two images. It walks the size of the first, so both
    // must be equally large.
    const auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    EXPECT_GT(differing(start, end), 0) << "the old text shows at first";
    EXPECT_LT(differing(middle, end), differing(start, end));
    EXPECT_GT(differing(middle, end), 0);
    // Gone at the end: another run's frames are what the card itself draws.
    clock.advance(duration);
    EXPECT_EQ(shot(), end);
}

TEST(ContentView, AppearingRevealsTheSidebarAndInstallsTheOpenClosure) {
    AppHarness h;
    // Starts as an accessory, so that the change to regular on showing can be seen.
    h.app.policy = ActivationPolicy::accessory;
    ContentView view(h.container->environment());
    EXPECT_FALSE(view.isSidebarRevealed());
    view.resize(1280, 800);
    view.show();
    EXPECT_EQ(h.app.policy, ActivationPolicy::regular);
    // Checked with ASSERT because the closure is called further down, and calling an empty one
    // would not give a plain test failure.
    ASSERT_TRUE(bool(h.container->services.menuBarController->openMainWindow));
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return view.isSidebarRevealed(); }, std::chrono::seconds(2)));
    EXPECT_GE(view.sidebarList()->width(), ContentView::sidebarWidth);
    // Called directly, as a stand-alone closure. The activations are counted from the start of the
    // test, showing the window included, so only a lower bound is checked.
    h.container->services.menuBarController->openMainWindow();
    EXPECT_GE(h.app.activations, 1);
}

// Fills in only the version, the build and the address. Names under .invalid are reserved and
// never resolve, so the download that "Update Now" starts cannot reach a real host.
AvailableUpdate update(const char* version, long long build) {
    AvailableUpdate u;
    u.version = QString::fromLatin1(version);
    u.build = build;
    u.downloadURL = QUrl(QStringLiteral("https://example.invalid/p.zip"));
    return u;
}

TEST(ContentView, UpdateAlertFollowsTheAvailableState) {
    AppHarness h;
    UpdateService& updates = *h.container->services.updateService;
    ContentView view(h.container->environment());
    view.show();
    EXPECT_EQ(view.updateAlert(), nullptr);

    // The alert is expected as soon as setState() returns, without a turn of the event loop. Its
    // closing further down may take one, hence the waits there.
    updates.setState(UpdateService::Available{update("2.1", 42)});
    QMessageBox* alert = view.updateAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Update Available"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral(
                  "Pellmont 2.1 is available. The app will update and relaunch automatically."));
    // The buttons are found by their text, so a changed label leaves a null pointer here; the
    // ASSERT below catches that before the click.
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
    // This is the object name Qt itself gives the label that holds the informative text. It is
    // internal to Qt, so the pointer is checked before use.
    auto* informative =
        view.updateAlert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    // With automatic format detection, "<b>2.2</b>" would be drawn as a bold 2.2 and the tags
    // would vanish. As plain text the version shows exactly as it was given.
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().contains(QStringLiteral("<b>2.2</b>")));
    for (QAbstractButton* b : view.updateAlert()->buttons())
        if (b->text() == QStringLiteral("Update Now")) b->click();
    // Read right after the click, so the state has to change within the click and not later from
    // the queue.
    EXPECT_TRUE(std::holds_alternative<UpdateService::Downloading>(updates.state()));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view.updateAlert() == nullptr; }));
}

}  // namespace
