#pragma once
// The demand flags shared by the CPU, memory and disk services: a loop runs while any is set.
#include <QObject>

class DemandFlags : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pageActive READ pageActive WRITE setPageActive NOTIFY pageActiveChanged)
    Q_PROPERTY(bool menuBarActive READ menuBarActive WRITE setMenuBarActive NOTIFY menuBarActiveChanged)
    Q_PROPERTY(bool serverActive READ serverActive WRITE setServerActive NOTIFY serverActiveChanged)
public:
    using QObject::QObject;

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
