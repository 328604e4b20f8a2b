/*
 * Keeps one status item and one popover in step with the monitors and with the desktop's status
 * area. install needs the services in place; it makes the item, connects the label's signals,
 * fills the popover and then starts watching the probe, and uninstall undoes the item, the
 * connections and the watch. Monitor signals pass through scheduleLabelUpdate to updateLabel,
 * which rebuilds the label's values in full. A change of area replaces the item, while the
 * popover's content and the connections stay.
 */
#include "menubar/ui/MenuBarController.h"

#include "hardware/BatteryMonitoringService.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/StatusItems.h"
#include "monitors/CPUMonitor.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitor.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitor.h"
#include "network/NetworkMonitoringService.h"
#include "platform/ApplicationPlatform.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

MenuBarController::MenuBarController(StatusAreaProbe* probe, ApplicationPlatform* application,
                                     QObject* parent)
    : QObject(parent),
      probe_(probe),
      application_(application),
      popover_(std::make_unique<MenuBarStatsPopover>()) {}

// Runs while the members are still alive, so an installed item and the probe's watch are gone
// before the state they use.
MenuBarController::~MenuBarController() { uninstall(); }

bool MenuBarController::hasAllServices() const {
    const Services& s = services;
    return s.cpuService && s.memoryService && s.diskService && s.networkService &&
           s.batteryService && s.audioService && s.powerService && s.keepAwakeService;
}

StatusItem* MenuBarController::makeStatusItem(StatusArea area) {
    if (factory_) return factory_(area);
    // Qt's tray icon speaks StatusNotifierItem on any platform, XEmbed only on X11.
    const bool xembed =
        area == StatusArea::systemTray && QGuiApplication::platformName() == QLatin1String("xcb");
    if (area == StatusArea::notifierWatcher || xembed) return new TrayStatusItem;
    return new StripStatusItem;
}

void MenuBarController::install() {
    if (statusItem_ || !hasAllServices()) return;

    placeStatusItem(probe_ ? probe_->probe() : StatusArea::none);

    // The connections are kept in a list so that uninstall can drop them and a later install does
    // not double them.
    auto watch = [this](auto* sender, auto signal) {
        labelConnections_ << connect(sender, signal, this, &MenuBarController::scheduleLabelUpdate);
    };
    watch(services.cpuService->monitor(), &CPUMonitor::loadChanged);
    watch(services.cpuService->monitor(), &CPUMonitor::historyChanged);
    watch(services.memoryService->monitor(), &MemoryMonitor::statisticsChanged);
    watch(services.memoryService->monitor(), &MemoryMonitor::historyChanged);
    watch(services.networkService->monitor(), &NetworkMonitor::throughputChanged);
    watch(services.batteryService, &BatteryMonitoringService::batteryChanged);

    // The callbacks are handed to other objects, so they check a pointer that turns null when the
    // controller is destroyed.
    QPointer<MenuBarController> self(this);
    popover_->setContent(
        services,
        [self] {
            if (self) self->openApp();
        },
        [self] {
            if (self) self->quitApp();
        });

    if (probe_) {
        probe_->watch([self] {
            if (self) self->statusAreaChanged();
        });
    }
}

void MenuBarController::placeStatusItem(StatusArea area) {
    area_ = area;
    StatusItem* item = makeStatusItem(area);
    item->setParent(this);
    connect(item, &StatusItem::activated, this, &MenuBarController::togglePopover);
    statusItem_ = item;
    // Fills the new item at once; otherwise it would get no figures until the next monitor signal.
    item->setValues(labelValues());
}

void MenuBarController::statusAreaChanged() {
    if (!statusItem_ || !probe_) return;
    const StatusArea area = probe_->probe();
    if (area == area_) return;
    // The popover belongs beside the item it opened from.
    if (popover_->isVisible()) popover_->close();
    // The label's signals are connected to the controller, not to the item, so nothing needs
    // reconnecting for the new one.
    delete statusItem_;
    statusItem_ = nullptr;
    placeStatusItem(area);
}

void MenuBarController::uninstall() {
    // Read before the item is deleted. The destructor also comes here, and without an installed
    // item the probe's watch is left alone.
    const bool was = statusItem_ != nullptr;
    if (was && probe_) probe_->watch({});
    for (const auto& c : labelConnections_) disconnect(c);
    labelConnections_.clear();
    delete statusItem_;
    statusItem_ = nullptr;
    if (popover_->isVisible()) popover_->close();
}

void MenuBarController::togglePopover(QPoint pointer) {
    if (!statusItem_) return;
    if (popover_->isVisible()) {
        popover_->close();
        return;
    }
    // The outside press has hidden the panel before this click arrives, so isVisible is already
    // false and without this test the click would open it again. Forgetting the press lets the
    // next click through.
    if (popover_->closedByOutsidePress()) {
        // This click is the one that just closed the panel.
        popover_->forgetOutsidePress();
        return;
    }
    QRect anchor = statusItem_->geometry();
    // An item that reports no geometry gets a one-pixel anchor at the pointer.
    if (anchor.isEmpty()) anchor = QRect(pointer, QSize(1, 1));
    popover_->showAt(anchor);
}

void MenuBarController::openApp() {
    popover_->close();
    if (!application_) {
        if (openMainWindow) openMainWindow();
        return;
    }
    application_->setActivationPolicy(ActivationPolicy::regular);
    bool found = false;
    for (const WindowState& w : application_->windows()) {
        if (w.visible && w.canBecomeMain) {
            found = true;
            break;
        }
    }
    // Runs when the search found no visible window that can become main, and before the
    // activation, so that there is a window to bring forward.
    if (!found && openMainWindow) openMainWindow();
    application_->activateIgnoringOtherApps();
}

void MenuBarController::quitApp() {
    if (application_) application_->terminate();
}

StatusLabelValues MenuBarController::labelValues() const {
    StatusLabelValues v;
    if (!hasAllServices()) return v;
    // The sparklines draw the last ten samples; nothing older is copied.
    auto lastTen = [](const auto& history, QVector<double>& out) {
        // With 37 samples the copy starts at index 27; with fewer than ten the bound of 0 keeps
        // the index from going negative.
        for (qsizetype i = std::max<qsizetype>(0, history.size() - sparklineSamples);
             i < history.size(); ++i)
            out.append(history[i].usage);
    };
    const CPUMonitor* c = services.cpuService->monitor();
    v.cpu = c->load().currentUsage;
    lastTen(c->history(), v.cpuHistory);
    const MemoryMonitor* m = services.memoryService->monitor();
    v.memory = m->statistics().usagePercent;
    lastTen(m->history(), v.memoryHistory);
    const NetworkThroughput& t = services.networkService->monitor()->throughput();
    v.download = t.downloadRate;
    v.upload = t.uploadRate;
    const BatteryInfo& b = services.batteryService->battery();
    v.batteryTime = statusBatteryTime(b.isPresent, b.compactTimeText());
    return v;
}

void MenuBarController::scheduleLabelUpdate() {
    // However many figures change in one turn of the event loop, the item is redrawn once.
    if (labelQueued_) return;
    labelQueued_ = true;
    QTimer::singleShot(0, this, &MenuBarController::updateLabel);
}

void MenuBarController::updateLabel() {
    // Cleared first, so a change that arrives during setValues queues another update.
    labelQueued_ = false;
    if (statusItem_) statusItem_->setValues(labelValues());
}
