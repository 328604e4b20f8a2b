#pragma once
// The popover: a frameless popup 360 px wide on an opaque dark rounded panel, holding the live
// System sections, the audio rows, the sleep and wake controls and the footer. It keeps no copy of service state: every refresh reads the
// services, and refreshes run only while it is on screen, at most once per event-loop turn.
#include "core/Services.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

#include <functional>

class AudioSection;
class SleepWakeSection;
class PopLabel;
class PopProgressBar;
class PopSparkGraph;
class PopSymbol;
class QScrollArea;
class QVBoxLayout;

// The texts the System sections show, read from the services at one moment.
struct SystemSectionTexts {
    QString cpuValue, cpuDetail;
    QString memoryValue, memoryDetail;
    QString diskValue, diskDetail;
    QString peak, download, upload, session;
    bool battery = false;
    QString batteryValue, batteryDetail;
};

class MenuBarStatsPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 360;

    explicit MenuBarStatsPopover(QWidget* parent = nullptr);
    ~MenuBarStatsPopover() override;

    // Builds fresh content over the services (a missing one leaves its section empty); an
    // earlier content is replaced.
    void setContent(const Services& services, std::function<void()> onOpenApp,
                    std::function<void()> onQuit);

    // Shows the panel placed against `anchor` (global), on the screen that holds it.
    void showAt(const QRect& anchor);
    // True when the panel was just closed by a press outside it (the press that would
    // otherwise reopen it from the status item).
    bool closedByOutsidePress() const;
    void forgetOutsidePress() { outsidePressValid_ = false; }

    // Reads every service now.
    void refresh();
    SystemSectionTexts systemTexts() const;
    QWidget* contentWidget() const { return content_; }
    AudioSection* audioSection() const { return audio_; }
    SleepWakeSection* sleepWakeSection() const { return sleepWake_; }
    int refreshCount() const { return refreshes_; }

Q_SIGNALS:
    void shown();
    void hidden();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool next) override;

private Q_SLOTS:
    void scheduleRefresh();

private:
    struct Sections;
    void fitHeight(const QRect& available);
    int contentHeight() const;

    Services services_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    Sections* sections_ = nullptr;
    AudioSection* audio_ = nullptr;
    SleepWakeSection* sleepWake_ = nullptr;
    QRect anchor_;
    int fittedContentHeight_ = -1;
    QList<QMetaObject::Connection> connections_;
    bool refreshQueued_ = false;
    int refreshes_ = 0;
    QElapsedTimer outsidePress_;
    bool outsidePressValid_ = false;
};
