#pragma once
// The Camera page's two cards: whether any camera is streaming, and every camera with its kind,
// in-use badge and capabilities. The live card alone switches the service's polling.
#include "ui/MonitorCard.h"

#include <QColor>
#include <QWidget>

class CameraMonitoringService;
class QLabel;
class QVBoxLayout;
class SymbolLabel;

class CameraLiveCard : public MonitorCard {
    Q_OBJECT
public:
    CameraLiveCard(const QColor& accent, CameraMonitoringService* cameraService,
                   QWidget* parent = nullptr);

    static QString statusText(const CameraMonitoringService& service);

    QString headlineText() const;
    QString shownStatusText() const;
    const SymbolLabel* symbol() const { return symbol_; }

private:
    void showState();

    QColor accent_;
    CameraMonitoringService* cameraService_;
    SymbolLabel* symbol_;
    QLabel* headline_;
    QLabel* status_;
};

class CameraDevicesCard : public QWidget {
    Q_OBJECT
public:
    CameraDevicesCard(const QColor& accent, CameraMonitoringService* cameraService,
                      QWidget* parent = nullptr);

private:
    void rebuild();

    QColor accent_;
    CameraMonitoringService* cameraService_;
    QVBoxLayout* content_;
};
