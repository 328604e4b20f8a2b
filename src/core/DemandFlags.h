#pragma once
// The demand flags of a sampling service: each consumer (a page, the tray, the local server)
// holds one, and the service samples while any is set. Shared by the load, network, battery and
// camera services.
#include <QObject>

class DemandFlags : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pageActive READ pageActive WRITE setPageActive NOTIFY pageActiveChanged)
    Q_PROPERTY(
        bool menuBarActive READ menuBarActive WRITE setMenuBarActive NOTIFY menuBarActiveChanged)
    Q_PROPERTY(bool serverActive READ serverActive WRITE setServerActive NOTIFY serverActiveChanged)
public:
    using QObject::QObject;
    enum class Consumer { page, menuBar, server };

    bool pageActive() const { return pageActive_; }
    bool menuBarActive() const { return menuBarActive_; }
    bool serverActive() const { return serverActive_; }
    void setPageActive(bool v) { assign(pageActive_, v, &DemandFlags::pageActiveChanged); }
    void setMenuBarActive(bool v) { assign(menuBarActive_, v, &DemandFlags::menuBarActiveChanged); }
    void setServerActive(bool v) { assign(serverActive_, v, &DemandFlags::serverActiveChanged); }

    // True when any consumer asks for samples.
    bool anyActive() const { return pageActive_ || menuBarActive_ || serverActive_; }

    // Starts or stops the sampling to match the flags; idempotent.
    virtual void updateMonitoring() = 0;

    // Sets one consumer's flag and brings the sampling in line with all of them: one call.
    void demand(Consumer consumer, bool on) {
        switch (consumer) {
            case Consumer::page:
                setPageActive(on);
                break;
            case Consumer::menuBar:
                setMenuBarActive(on);
                break;
            case Consumer::server:
                setServerActive(on);
                break;
        }
        updateMonitoring();
    }

Q_SIGNALS:
    void pageActiveChanged(bool);
    void menuBarActiveChanged(bool);
    void serverActiveChanged(bool);

protected:
    void assign(bool& field, bool value, void (DemandFlags::*signal)(bool)) {
        if (field == value) return;
        field = value;
        Q_EMIT(this->*signal)(value);
    }

private:
    bool pageActive_ = false;
    bool menuBarActive_ = false;
    bool serverActive_ = false;
};
