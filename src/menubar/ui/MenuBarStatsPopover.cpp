#include "menubar/ui/MenuBarStatsPopover.h"

#include "hardware/BatteryMonitoringService.h"
#include "menubar/PopoverFigures.h"
#include "menubar/ui/PopoverControls.h"
#include "menubar/ui/PopoverSections.h"
#include "audio/AudioVolumeService.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "network/NetworkMonitor.h"
#include "monitors/CPUMonitor.h"
#include "monitors/DiskMonitor.h"
#include "monitors/MemoryMonitor.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget* insetBox(QWidget* parent, QLayout* inner, int left, int top, int right, int bottom) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    l->addLayout(inner);
    return box;
}

QHBoxLayout* row(int spacing) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// A 16 × 16 symbol, the title and, at the trailing end, the value.
struct Header {
    QHBoxLayout* layout;
    PopSymbol* symbol;
    PopLabel* value;
};

Header statHeader(QWidget* parent, const QString& symbol, const QString& title, const QColor& accent,
                  const QFont& valueFont = Fonts::system(13.5, QFont::DemiBold),
                  const QColor& valueColor = PopoverPalette::textPrimary()) {
    Header h;
    h.layout = row(9);
    h.symbol = new PopSymbol(symbol, 14, accent, QSize(16, 16), parent);
    h.layout->addWidget(h.symbol, 0, Qt::AlignVCenter);
    h.layout->addWidget(new PopLabel(title, Fonts::system(13, QFont::DemiBold), PopoverPalette::textPrimary(), parent),
                        0, Qt::AlignVCenter);
    h.layout->addStretch(1);
    h.value = new PopLabel(QString(), valueFont, valueColor, parent);
    h.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h.layout->addWidget(h.value, 0, Qt::AlignVCenter);
    return h;
}

PopLabel* detailLabel(QWidget* parent, const QColor& color = PopoverPalette::textSecondary()) {
    return new PopLabel(QString(), Fonts::system(11), color, parent);
}

// The application icon, or a warm gradient tile with a white heart, 18 × 18 with 5 px corners.
class AppIconTile : public QWidget {
public:
    explicit AppIconTile(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        p.setClipPath(clip);
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&p, rect());
            return;
        }
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(255, 177, 46));
        g.setColorAt(1, QColor(255, 55, 95));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 6.5, 6.5);
        const QPixmap heart = Symbols::pixmap(QStringLiteral("heart.fill"), Qt::white, 11, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), heart);
    }
};

// The spark graph with its peak label in the top trailing corner.
class PeakGraph : public QWidget {
public:
    PeakGraph(QWidget* parent) : QWidget(parent) {
        graph = new PopSparkGraph(PopoverPalette::indigo(), 38, this);
        peak = new PopLabel(QString(), Fonts::system(10), PopoverPalette::textTertiary(), this);
        peak->setAlignment(Qt::AlignRight | Qt::AlignTop);
        setFixedHeight(38);
    }
    PopSparkGraph* graph;
    PopLabel* peak;

protected:
    void resizeEvent(QResizeEvent*) override {
        graph->setGeometry(rect());
        peak->setGeometry(0, 0, width() - 1, peak->sizeHint().height());
    }
};

}  // namespace

struct MenuBarStatsPopover::Sections {
    PopLabel* cpuValue;
    PopSparkGraph* cpuGraph;
    PopLabel* cpuDetail;
    PopLabel* memoryValue;
    PopProgressBar* memoryBar;
    PopLabel* memoryDetail;
    PopLabel* diskValue;
    PopProgressBar* diskBar;
    PopLabel* diskDetail;
    PeakGraph* netGraph;
    PopLabel* download;
    PopLabel* upload;
    PopLabel* session;
    QWidget* battery;
    PopSymbol* batterySymbol;
    PopSymbol* batteryBolt;
    PopLabel* batteryValue;
    PopProgressBar* batteryBar;
    PopLabel* batteryDetail;
};

MenuBarStatsPopover::MenuBarStatsPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    // A press outside closes the panel and is not passed on: a press on the status item must
    // not reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setWindowTitle(QStringLiteral("Pellmont Popover"));
    setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // The popover's own colours, not the main window's: the scrolled column shows the panel.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PopoverPalette::panelBase());
    pal.setColor(QPalette::Base, PopoverPalette::panelBase());
    setPalette(pal);
    outer->addWidget(scroll_);
}

MenuBarStatsPopover::~MenuBarStatsPopover() { delete sections_; }

void MenuBarStatsPopover::setContent(const Services& services, std::function<void()> onOpenApp,
                                     std::function<void()> onQuit) {
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    delete sections_;
    sections_ = new Sections;
    services_ = services;
    Sections& s = *sections_;

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(0);

    column->addWidget(makePopSectionLabel(QStringLiteral("System"), content_));

    auto section = [&](auto build) {
        auto* inner = new QVBoxLayout;
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        build(inner);
        QWidget* box = insetBox(content_, inner, 16, 7, 16, 7);
        column->addWidget(box);
        return box;
    };
    auto spaced = [](QVBoxLayout* l, QWidget* w, int top) {
        l->addSpacing(top);
        l->addWidget(w);
    };

    section([&](QVBoxLayout* l) {
        Header h = statHeader(content_, QStringLiteral("cpu"), QStringLiteral("CPU"), PopoverPalette::orange());
        s.cpuValue = h.value;
        l->addLayout(h.layout);
        s.cpuGraph = new PopSparkGraph(PopoverPalette::orange(), 38, content_);
        spaced(l, s.cpuGraph, 9);
        s.cpuDetail = detailLabel(content_);
        spaced(l, s.cpuDetail, 6);
    });
    auto usageSection = [&](const QString& symbol, const QString& title, const QColor& accent, PopLabel*& value,
                            PopProgressBar*& bar, PopLabel*& detail) {
        section([&](QVBoxLayout* l) {
            Header h = statHeader(content_, symbol, title, accent);
            value = h.value;
            l->addLayout(h.layout);
            bar = new PopProgressBar(accent, content_);
            spaced(l, bar, 9);
            detail = detailLabel(content_);
            spaced(l, detail, 7);
        });
    };
    usageSection(QStringLiteral("memorychip"), QStringLiteral("Memory"), PopoverPalette::green(), s.memoryValue,
                 s.memoryBar, s.memoryDetail);
    usageSection(QStringLiteral("internaldrive"), QStringLiteral("Disk"), PopoverPalette::blue(), s.diskValue, s.diskBar,
                 s.diskDetail);
    section([&](QVBoxLayout* l) {
        Header h = statHeader(content_, QStringLiteral("waveform.path.ecg"), QStringLiteral("Network"),
                              PopoverPalette::indigo(), Fonts::system(11), PopoverPalette::textSecondary());
        h.value->setText(QStringLiteral("Wi-Fi"));
        l->addLayout(h.layout);
        s.netGraph = new PeakGraph(content_);
        spaced(l, s.netGraph, 9);
        auto* rates = row(12);
        s.download = detailLabel(content_, PopoverPalette::cyan());
        s.upload = detailLabel(content_, PopoverPalette::indigo());
        s.session = detailLabel(content_, PopoverPalette::textTertiary());
        s.session->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rates->addWidget(s.download);
        rates->addWidget(s.upload);
        rates->addStretch(1);
        rates->addWidget(s.session);
        l->addSpacing(6);
        l->addLayout(rates);
    });
    s.battery = section([&](QVBoxLayout* l) {
        Header h = statHeader(content_, QStringLiteral("battery.100"), QStringLiteral("Battery"), PopoverPalette::green());
        s.batterySymbol = h.symbol;
        s.batteryValue = h.value;
        s.batteryBolt = new PopSymbol(QStringLiteral("bolt.fill"), 11, PopoverPalette::green(), QSize(11, 16), content_);
        h.layout->insertWidget(h.layout->count() - 1, s.batteryBolt, 0, Qt::AlignVCenter);
        l->addLayout(h.layout);
        s.batteryBar = new PopProgressBar(PopoverPalette::green(), content_);
        spaced(l, s.batteryBar, 9);
        s.batteryDetail = detailLabel(content_);
        spaced(l, s.batteryDetail, 7);
    });

    auto separator = [&](int top, int bottom) {
        column->addSpacing(top);
        column->addWidget(new PopSeparator(content_));
        column->addSpacing(bottom);
    };
    separator(5, 5);
    audio_ = new AudioSection(services.audioService, content_);
    column->addWidget(audio_);
    separator(5, 5);
    sleepWake_ = new SleepWakeSection(services.keepAwakeService, services.powerService, content_);
    column->addWidget(sleepWake_);
    separator(4, 0);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 4, 10, 4);
    auto* open = new PopHoverButton(content_);
    open->setObjectName(QStringLiteral("openApp"));
    open->face()->addWidget(new AppIconTile(open), 0, Qt::AlignVCenter);
    open->face()->addWidget(new PopLabel(QStringLiteral("Open Pellmont"), Fonts::system(12.5, QFont::Medium),
                                         PopoverPalette::textPrimary(), open),
                            0, Qt::AlignVCenter);
    connect(open, &QAbstractButton::clicked, this, [onOpenApp] {
        if (onOpenApp) onOpenApp();
    });
    auto* quit = new PopHoverButton(content_);
    quit->setObjectName(QStringLiteral("quit"));
    quit->face()->addWidget(
        new PopLabel(QStringLiteral("Quit"), Fonts::system(12.5, QFont::Medium), PopoverPalette::textSecondary(), quit));
    connect(quit, &QAbstractButton::clicked, this, [onQuit] {
        if (onQuit) onQuit();
    });
    footer->addWidget(open);
    footer->addStretch(1);
    footer->addWidget(quit);
    column->addLayout(footer);

    scroll_->setWidget(content_);  // deletes the earlier content

    auto watch = [this](auto* sender, auto signal) {
        if (sender) connections_ << connect(sender, signal, this, &MenuBarStatsPopover::scheduleRefresh);
    };
    if (services.cpuService) {
        CPUMonitor* m = services.cpuService->monitor();
        watch(m, &CPUMonitor::loadChanged);
        watch(m, &CPUMonitor::historyChanged);
    }
    if (services.memoryService) {
        MemoryMonitor* m = services.memoryService->monitor();
        watch(m, &MemoryMonitor::statisticsChanged);
    }
    if (services.diskService) {
        DiskMonitor* m = services.diskService->monitor();
        watch(m, &DiskMonitor::figuresChanged);
    }
    if (services.networkService) {
        NetworkMonitor* m = services.networkService->monitor();
        watch(m, &NetworkMonitor::throughputChanged);
        watch(m, &NetworkMonitor::historyChanged);
    }
    if (services.batteryService) watch(services.batteryService, &BatteryMonitoringService::batteryChanged);
    if (services.audioService) watch(services.audioService, &AudioVolumeService::sessionsChanged);
    if (services.keepAwakeService) {
        watch(services.keepAwakeService, &KeepAwakeService::isActiveChanged);
        watch(services.keepAwakeService, &KeepAwakeService::durationChanged);
        watch(services.keepAwakeService, &KeepAwakeService::modeChanged);
        watch(services.keepAwakeService, &KeepAwakeService::statusTextChanged);
        watch(services.keepAwakeService, &KeepAwakeService::countdownTickChanged);
    }
    if (services.powerService) {
        watch(services.powerService, &PowerScheduleService::wakeEnabledChanged);
        watch(services.powerService, &PowerScheduleService::wakeHourChanged);
        watch(services.powerService, &PowerScheduleService::wakeMinuteChanged);
        watch(services.powerService, &PowerScheduleService::lastApplyChanged);
    }
    refresh();
}

SystemSectionTexts MenuBarStatsPopover::systemTexts() const {
    SystemSectionTexts t;
    if (!sections_) return t;
    const Sections& s = *sections_;
    t.cpuValue = s.cpuValue->text();
    t.cpuDetail = s.cpuDetail->text();
    t.memoryValue = s.memoryValue->text();
    t.memoryDetail = s.memoryDetail->text();
    t.diskValue = s.diskValue->text();
    t.diskDetail = s.diskDetail->text();
    t.peak = s.netGraph->peak->text();
    t.download = s.download->text();
    t.upload = s.upload->text();
    t.session = s.session->text();
    t.battery = !s.battery->isHidden();
    t.batteryValue = s.batteryValue->text();
    t.batteryDetail = s.batteryDetail->text();
    return t;
}

void MenuBarStatsPopover::scheduleRefresh() {
    if (refreshQueued_ || !isVisible()) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        if (isVisible()) refresh();
    });
}

void MenuBarStatsPopover::refresh() {
    if (!sections_) return;
    ++refreshes_;
    Sections& s = *sections_;
    if (services_.cpuService) {
        const CPUMonitor* m = services_.cpuService->monitor();
        s.cpuValue->setText(percentText(m->load().currentUsage));
        QVector<double> history;
        history.reserve(m->history().size());
        for (const CPUHistoryPoint& p : m->history()) history.append(p.usage);
        s.cpuGraph->setValues(history, 100);
        s.cpuDetail->setText(cpuDetailText(m->load().userUsage, m->load().systemUsage));
    }
    if (services_.memoryService) {
        const VMStatistics& m = services_.memoryService->monitor()->statistics();
        s.memoryValue->setText(percentText(m.usagePercent));
        s.memoryBar->setFraction(m.usagePercent / 100);
        s.memoryDetail->setText(usedFreeText(m.usedGB, m.freeGB));
    }
    if (services_.diskService) {
        const DiskCapacity& c = services_.diskService->monitor()->figures().capacity;
        s.diskValue->setText(percentText(c.usagePercent));
        s.diskBar->setFraction(c.usagePercent / 100);
        s.diskDetail->setText(usedFreeText(c.usedGB, c.freeGB));
    }
    if (services_.networkService) {
        const NetworkMonitor* m = services_.networkService->monitor();
        QVector<double> downloads;
        downloads.reserve(m->history().size());
        for (const NetworkHistoryPoint& p : m->history()) downloads.append(p.download);
        const NetworkThroughput& t = m->throughput();
        const double peak = networkPeak(downloads, t.downloadRate);
        s.netGraph->graph->setValues(downloads, peak);
        s.netGraph->peak->setText(peakText(peak));
        s.download->setText(rateText("↓", t.downloadRate));
        s.upload->setText(rateText("↑", t.uploadRate));
        s.session->setText(sessionText(double(t.sessionDownload), double(t.sessionUpload)));
    }
    bool hasBattery = false;
    if (services_.batteryService) {
        const BatteryInfo& b = services_.batteryService->battery();
        hasBattery = showsBatterySection(b);
        if (hasBattery) {
            const bool charging = b.isCharging.value_or(false);
            s.batterySymbol->setSymbol(charging ? QStringLiteral("battery.100percent.bolt") : QStringLiteral("battery.100"));
            s.batteryBolt->setVisible(charging);
            s.batteryValue->setText(batteryPercentText(*b.percentage));
            s.batteryBar->setFraction(*b.percentage / 100.0);
            s.batteryDetail->setText(batterySubtitle(b));
        }
    }
    s.battery->setVisible(hasBattery);
    audio_->refresh();
    sleepWake_->refresh();
    // Rows that come or go change the panel's height; it stays against its anchor.
    if (isVisible() && content_->sizeHint().height() != fittedContentHeight_) {
        QScreen* screen = QGuiApplication::screenAt(anchor_.center());
        if (!screen) screen = this->screen();
        if (screen) {
            fitHeight(screen->availableGeometry());
            move(popoverPosition(anchor_, QSize(panelWidth, height()), screen->availableGeometry()));
        }
    }
}

void MenuBarStatsPopover::fitHeight(const QRect& available) {
    content_->adjustSize();
    fittedContentHeight_ = content_->sizeHint().height();
    const int h = popoverHeight(fittedContentHeight_, popoverRoom(anchor_, available));
    setFixedHeight(h);
    // Lay the panel out now, not on a later turn: a press that arrives right after the panel
    // maps must find its buttons in place.
    layout()->activate();
    content_->resize(panelWidth, std::max(h, content_->sizeHint().height()));
}

void MenuBarStatsPopover::showAt(const QRect& anchor) {
    outsidePressValid_ = false;
    anchor_ = anchor;
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    refresh();
    if (content_) fitHeight(available);
    move(popoverPosition(anchor, QSize(panelWidth, height()), available));
    show();
    raise();
    activateWindow();
}

bool MenuBarStatsPopover::closedByOutsidePress() const {
    // The same press arrives at the status item right after it closed the panel.
    return outsidePressValid_ && outsidePress_.elapsed() < 500;
}

void MenuBarStatsPopover::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Per-application volumes apply while the panel is on screen.
    if (services_.audioService) services_.audioService->startMonitoring();
    Q_EMIT shown();
}

void MenuBarStatsPopover::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (services_.audioService) services_.audioService->stopMonitoring();
    Q_EMIT hidden();
}

void MenuBarStatsPopover::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Rounded corners without a compositor: the window's shape is the rounded panel.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void MenuBarStatsPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), PopoverPalette::panelBase());
    p.setPen(QPen(PopoverPalette::panelBorder(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void MenuBarStatsPopover::mousePressEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint())) {
        outsidePress_.start();
        outsidePressValid_ = true;
    }
    QWidget::mousePressEvent(e);
}

void MenuBarStatsPopover::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
