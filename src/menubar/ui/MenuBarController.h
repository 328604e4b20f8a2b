#pragma once
// Owner of the status item and its popover. Each install asks the desktop what it offers: a
// tray icon where a tray exists, else a strip window of our own; while installed, the item
// moves between the two whenever a tray appears or goes away.
#include "core/Services.h"
#include "menubar/StatusLabel.h"
#include "platform/StatusAreaProbe.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class ApplicationPlatform;
class MenuBarStatsPopover;
class StatusItem;

class MenuBarController : public QObject {
    Q_OBJECT
public:
    using StatusItemFactory = std::function<StatusItem*(StatusArea)>;

    // `probe` and `application` may be absent (tests): no probe means no tray.
    explicit MenuBarController(StatusAreaProbe* probe = nullptr,
                               ApplicationPlatform* application = nullptr,
                               QObject* parent = nullptr);
    ~MenuBarController() override;

    // Set once by launch. The item and popover read eight of them: the CPU, memory, disk,
    // network, battery, audio, power schedule and keep-awake services.
    Services services;

    // Shows the main window; installed by the main view when it appears.
    std::function<void()> openMainWindow;

    // Replaces how the item is made for a kind of status area (tests pass fakes).
    void setStatusItemFactory(StatusItemFactory factory) { factory_ = std::move(factory); }

    bool isInstalled() const { return statusItem_ != nullptr; }
    StatusItem* statusItem() const { return statusItem_; }
    StatusArea statusArea() const { return area_; }
    MenuBarStatsPopover* popover() const { return popover_.get(); }

    // Does nothing while installed or while any service reference is missing.
    void install();
    void uninstall();
    // The item's click: closes an open popover, else opens it next to the item.
    void togglePopover(QPoint pointer);
    void openApp();
    void quitApp();

    // The label's figures as the services hold them now.
    StatusLabelValues labelValues() const;

private:
    bool hasAllServices() const;
    void scheduleLabelUpdate();
    void updateLabel();
    StatusItem* makeStatusItem(StatusArea area);
    void placeStatusItem(StatusArea area);
    void statusAreaChanged();

    StatusAreaProbe* probe_;
    ApplicationPlatform* application_;
    StatusItemFactory factory_;
    StatusItem* statusItem_ = nullptr;
    StatusArea area_ = StatusArea::none;
    std::unique_ptr<MenuBarStatsPopover> popover_;
    QList<QMetaObject::Connection> labelConnections_;
    bool labelQueued_ = false;
};
