#pragma once
#include <QObject>
#include <QString>
#include <QVector>

struct CameraDevice {
    QString id;
    QString name;
};

class CameraMonitoringService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pageActive READ pageActive WRITE setPageActive NOTIFY pageActiveChanged)
public:
    explicit CameraMonitoringService(QObject* parent = nullptr);

    const QVector<CameraDevice>& devices() const { return devices_; }
    bool pageActive() const { return pageActive_; }
    void setPageActive(bool value);

Q_SIGNALS:
    void devicesChanged();
    void pageActiveChanged(bool);

private:
    QVector<CameraDevice> devices_;
    bool pageActive_ = false;
};
