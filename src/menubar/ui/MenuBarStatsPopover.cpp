/*
 * Builds a popup column of system figures, audio and sleep/wake controls and a footer, fills it
 * from the services and keeps it placed against an anchor rectangle. setContent creates the
 * widgets and connects the services' change signals, so it has to run before showAt for the panel
 * to hold anything. A signal queues one refresh for the next event-loop turn, and is ignored while
 * the panel is hidden. refresh copies the monitors' current figures into the labels, bars and
 * graphs, then fits and moves an open panel whose content height has changed. showAt stores the
 * anchor, refreshes, fits and moves, in that order, before it shows the window.
 */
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
#include "ui/Motion.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The box takes over the widgets of `inner`, whether they are added before or after this call and
// whatever parent they were created with. Hiding the box therefore hides them all. The caller
// still has to place the box in a layout.
QWidget* insetBox(QWidget* parent, QLayout* inner, int left, int top, int right, int bottom) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(left, top, right, bottom);
    l->setSpacing(0);
    l->addLayout(inner);
    return box;
}

// Has no parent yet: the layout it is added to takes ownership. The margins are zeroed because a
// style's defaults would shift the rows.
QHBoxLayout* row(int spacing) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// A 16 × 16 symbol, the title and, at the trailing end, the value.
struct Header {
    // Plain handles for the section that asked for the header; the layouts and parent widgets own
    // what they point to.
    QHBoxLayout* layout;
    PopSymbol* symbol;
    PopLabel* value;
};

// The value label starts empty and gets its text from the section, either once or on each refresh.
Header statHeader(QWidget* parent, const QString& symbol, const QString& title,
                  const QColor& accent,
                  const QFont& valueFont = Fonts::system(13.5, QFont::DemiBold),
                  const QColor& valueColor = PopoverPalette::textPrimary()) {
    Header h;
    h.layout = row(9);
    h.symbol = new PopSymbol(symbol, 14, accent, QSize(16, 16), parent);
    h.layout->addWidget(h.symbol, 0, Qt::AlignVCenter);
    h.layout->addWidget(new PopLabel(title, Fonts::system(13, QFont::DemiBold),
                                     PopoverPalette::textPrimary(), parent),
                        0, Qt::AlignVCenter);
    h.layout->addStretch(1);
    h.value = new PopLabel(QString(), valueFont, valueColor, parent);
    h.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stays the last item of the row: the battery section finds its place for the bolt by counting
    // back from the end.
    h.layout->addWidget(h.value, 0, Qt::AlignVCenter);
    return h;
}

// A header figure that counts to each new value while the panel is on screen; `text` formats
// every value on the way, so at rest the figure reads as it would without the count.
CountingValue* countingFigure(PopLabel* label, QString (*text)(double)) {
    // The callback keeps the bare label pointer, so the count may not run on after its label is
    // gone.
    return new CountingValue(
        label, [label, text](double v) { label->setText(text(v)); }, 1);
}

// Gives the whole-number formatter the double signature that countingFigure takes. Rounding is to
// nearest, halves away from zero, so 86.5 on the way to a new charge reads "87%".
QString wholePercentText(double percent) { return batteryPercentText(int(std::lround(percent))); }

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
        // Set before either branch, because an icon is painted as a full square and gets its round
        // corners from this clip.
        p.setClipPath(clip);
        // Read on each paint, so an icon set after the panel was built appears at the next
        // repaint.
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
        // Rendered for the widget's pixel ratio to stay sharp on scaled screens, then centred: (18
        // - 11) / 2 = 3.5 px from the left and the top.
        const QPixmap heart =
            Symbols::pixmap(QStringLiteral("heart.fill"), Qt::white, 11, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), heart);
    }
};

// The spark graph with its peak label in the top trailing corner.
class PeakGraph : public QWidget {
public:
    PeakGraph(QWidget* parent) : QWidget(parent) {
        // The graph is created before the label, so the label lies above it where the two overlap.
        graph = new PopSparkGraph(PopoverPalette::indigo(), 38, this);
        peak = new PopLabel(QString(), Fonts::system(10), PopoverPalette::textTertiary(), this);
        peak->setAlignment(Qt::AlignRight | Qt::AlignTop);
        setFixedHeight(38);
    }
    PopSparkGraph* graph;
    PopLabel* peak;

protected:
    // The two children overlap and so have no layout; this is where they get their geometry. The
    // label spans the width less 1 px and is right-aligned, which keeps it in the corner however
    // long its text is.
    void resizeEvent(QResizeEvent*) override {
        graph->setGeometry(rect());
        peak->setGeometry(0, 0, width() - 1, peak->sizeHint().height());
    }
};

// The System sections, each one inset box in the column: its widgets, and how it shows its
// service's figures.
QVBoxLayout* addSection(QVBoxLayout* column, QWidget* parent) {
    // The box is already in the column when this returns, so whatever the caller adds to the
    // returned layout appears inside it. Sections stack in the order of these calls.
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    column->addWidget(insetBox(parent, inner, 16, 7, 16, 7));
    return inner;
}

// The layouts have zero spacing, so each gap is an item of its own. Hiding `w` alone would leave
// its gap behind.
void addSpaced(QVBoxLayout* l, QWidget* w, int top) {
    l->addSpacing(top);
    l->addWidget(w);
}

// The sections hold handles to widgets that Qt parents own. Destroying a section frees no widget,
// and a section must not be used once its content widget is deleted.
struct CPUSection {
    PopLabel* value;
    CountingValue* count;
    PopSparkGraph* graph;
    PopLabel* detail;

    CPUSection(QVBoxLayout* column, QWidget* parent) {
        QVBoxLayout* l = addSection(column, parent);
        Header h = statHeader(parent, QStringLiteral("cpu"), QStringLiteral("CPU"),
                              PopoverPalette::orange());
        value = h.value;
        count = countingFigure(value, percentText);
        l->addLayout(h.layout);
        graph = new PopSparkGraph(PopoverPalette::orange(), 38, parent);
        addSpaced(l, graph, 9);
        detail = detailLabel(parent);
        addSpaced(l, detail, 6);
    }
    void show(const CPUMonitor& m) const {
        count->setTarget(m.load().currentUsage);
        QVector<double> history;
        history.reserve(m.history().size());
        for (const CPUHistoryPoint& p : m.history()) history.append(p.usage);
        // The scale is fixed at 100 because usage is a percentage: the same load draws at the same
        // height whatever else the history holds. The network graph follows its peak instead.
        graph->setValues(history, 100);
        detail->setText(cpuDetailText(m.load().userUsage, m.load().systemUsage));
    }
};

// Memory and disk: a figure, a bar and a used/free line.
struct UsageSection {
    PopLabel* value;
    CountingValue* count;
    PopProgressBar* bar;
    PopLabel* detail;

    UsageSection(QVBoxLayout* column, QWidget* parent, const QString& symbol, const QString& title,
                 const QColor& accent) {
        QVBoxLayout* l = addSection(column, parent);
        Header h = statHeader(parent, symbol, title, accent);
        value = h.value;
        count = countingFigure(value, percentText);
        l->addLayout(h.layout);
        bar = new PopProgressBar(accent, parent);
        addSpaced(l, bar, 9);
        detail = detailLabel(parent);
        addSpaced(l, detail, 7);
    }
    void show(double usagePercent, double usedGB, double freeGB) const {
        count->setTarget(usagePercent);
        // The bar takes a fraction: 37.4 percent becomes 0.374.
        bar->setFraction(usagePercent / 100);
        detail->setText(usedFreeText(usedGB, freeGB));
    }
};

struct NetworkSection {
    PeakGraph* graph;
    PopLabel* download;
    PopLabel* upload;
    PopLabel* session;

    NetworkSection(QVBoxLayout* column, QWidget* parent) {
        QVBoxLayout* l = addSection(column, parent);
        Header h = statHeader(parent, QStringLiteral("waveform.path.ecg"),
                              QStringLiteral("Network"), PopoverPalette::indigo(),
                              Fonts::system(11), PopoverPalette::textSecondary());
        h.value->setText(QStringLiteral("Wi-Fi"));
        l->addLayout(h.layout);
        graph = new PeakGraph(parent);
        addSpaced(l, graph, 9);
        auto* rates = row(12);
        download = detailLabel(parent, PopoverPalette::cyan());
        upload = detailLabel(parent, PopoverPalette::indigo());
        session = detailLabel(parent, PopoverPalette::textTertiary());
        session->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rates->addWidget(download);
        rates->addWidget(upload);
        rates->addStretch(1);
        rates->addWidget(session);
        l->addSpacing(6);
        l->addLayout(rates);
    }
    void show(const NetworkMonitor& m) const {
        QVector<double> downloads;
        downloads.reserve(m.history().size());
        for (const NetworkHistoryPoint& p : m.history()) downloads.append(p.download);
        const NetworkThroughput& t = m.throughput();
        // One peak both scales the graph and is printed, so the label names the value the graph is
        // drawn against. With no history and a rate of 0 it is 1, not 0.
        const double peak = networkPeak(downloads, t.downloadRate);
        graph->graph->setValues(downloads, peak);
        graph->peak->setText(peakText(peak));
        download->setText(rateText("↓", t.downloadRate));
        upload->setText(rateText("↑", t.uploadRate));
        session->setText(sessionText(double(t.sessionDownload), double(t.sessionUpload)));
    }
};

// Shown only for a battery with a known charge.
struct BatterySection {
    // The whole inset box, kept so that header, bar, detail and margins disappear together when
    // there is no battery to show.
    QWidget* box;
    PopSymbol* symbol;
    PopSymbol* bolt;
    PopLabel* value;
    CountingValue* count;
    PopProgressBar* bar;
    PopLabel* detail;

    BatterySection(QVBoxLayout* column, QWidget* parent) {
        QVBoxLayout* l = addSection(column, parent);
        // The inner layout already belongs to the box's layout, so its parent widget is the box
        // itself.
        box = l->parentWidget();
        Header h = statHeader(parent, QStringLiteral("battery.100"), QStringLiteral("Battery"),
                              PopoverPalette::green());
        symbol = h.symbol;
        value = h.value;
        count = countingFigure(value, wholePercentText);
        bolt = new PopSymbol(QStringLiteral("bolt.fill"), 11, PopoverPalette::green(),
                             QSize(11, 16), parent);
        // The header holds symbol, title, stretch and value, four items, so index 4 - 1 = 3 puts
        // the bolt after the stretch and directly before the figure.
        h.layout->insertWidget(h.layout->count() - 1, bolt, 0, Qt::AlignVCenter);
        l->addLayout(h.layout);
        bar = new PopProgressBar(PopoverPalette::green(), parent);
        addSpaced(l, bar, 9);
        detail = detailLabel(parent);
        addSpaced(l, detail, 7);
    }
    // Null stands for a missing battery service and hides the section just as an absent battery
    // does.
    void show(const BatteryInfo* b) const {
        const bool shown = b && showsBatterySection(*b);
        box->setVisible(shown);
        // Everything below relies on this return: `b` is non-null and its percentage holds a value
        // from here on.
        if (!shown) return;
        // An unknown charging state counts as not charging, which shows the plain symbol and no
        // bolt.
        const bool charging = b->isCharging.value_or(false);
        symbol->setSymbol(charging ? QStringLiteral("battery.100percent.bolt")
                                   : QStringLiteral("battery.100"));
        bolt->setVisible(charging);
        count->setTarget(*b->percentage);
        // The floating-point divisor keeps the fraction even for an integer charge: 87 gives 0.87,
        // where integer division would give 0.
        bar->setFraction(*b->percentage / 100.0);
        detail->setText(batterySubtitle(*b));
    }
};

void addSeparator(QVBoxLayout* column, QWidget* parent, int top, int bottom) {
    column->addSpacing(top);
    column->addWidget(new PopSeparator(parent));
    column->addSpacing(bottom);
}

PopHoverButton* footerButton(QWidget* parent, const QString& name,
                             const std::function<void()>& action) {
    auto* button = new PopHoverButton(parent);
    button->setObjectName(name);
    // The action is copied into the connection, so the caller's function object may go away. An
    // empty action makes the click do nothing. With the button as context, the connection ends
    // with the button.
    QObject::connect(button, &QAbstractButton::clicked, button, [action] {
        if (action) action();
    });
    return button;
}

// "Open Pellmont" with the application's icon, and "Quit" at the trailing end.
QHBoxLayout* makeFooter(QWidget* parent, const std::function<void()>& onOpenApp,
                        const std::function<void()>& onQuit) {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 4, 10, 4);
    PopHoverButton* open = footerButton(parent, QStringLiteral("openApp"), onOpenApp);
    open->face()->addWidget(new AppIconTile(open), 0, Qt::AlignVCenter);
    open->face()->addWidget(
        new PopLabel(QStringLiteral("Open Pellmont"), Fonts::system(12.5, QFont::Medium),
                     PopoverPalette::textPrimary(), open),
        0, Qt::AlignVCenter);
    PopHoverButton* quit = footerButton(parent, QStringLiteral("quit"), onQuit);
    quit->face()->addWidget(new PopLabel(QStringLiteral("Quit"), Fonts::system(12.5, QFont::Medium),
                                         PopoverPalette::textSecondary(), quit));
    footer->addWidget(open);
    footer->addStretch(1);
    footer->addWidget(quit);
    return footer;
}

// What the panel refreshes on: every figure and state it shows. A missing service has no row.
struct Subscription {
    // May be null when the service is missing; setContent skips such entries when it connects.
    const QObject* sender;
    QMetaMethod signal;
};

// Signals of unrelated classes fit one list as QMetaMethod values, and all of them lead to the
// same slot. That slot takes no arguments, so whatever a signal carries is dropped and refresh
// reads the current state instead. A figure newly added to the panel needs its signal here, or it
// stays stale while the panel is open.
QList<Subscription> subscriptions(const Services& s) {
    const CPUMonitor* cpu = s.cpuService ? s.cpuService->monitor() : nullptr;
    const MemoryMonitor* memory = s.memoryService ? s.memoryService->monitor() : nullptr;
    const DiskMonitor* disk = s.diskService ? s.diskService->monitor() : nullptr;
    const NetworkMonitor* network = s.networkService ? s.networkService->monitor() : nullptr;
    return {
        {cpu, QMetaMethod::fromSignal(&CPUMonitor::loadChanged)},
        {cpu, QMetaMethod::fromSignal(&CPUMonitor::historyChanged)},
        {memory, QMetaMethod::fromSignal(&MemoryMonitor::statisticsChanged)},
        {disk, QMetaMethod::fromSignal(&DiskMonitor::figuresChanged)},
        {network, QMetaMethod::fromSignal(&NetworkMonitor::throughputChanged)},
        {network, QMetaMethod::fromSignal(&NetworkMonitor::historyChanged)},
        {s.batteryService, QMetaMethod::fromSignal(&BatteryMonitoringService::batteryChanged)},
        {s.audioService, QMetaMethod::fromSignal(&AudioVolumeService::sessionsChanged)},
        {s.keepAwakeService, QMetaMethod::fromSignal(&KeepAwakeService::isActiveChanged)},
        {s.keepAwakeService, QMetaMethod::fromSignal(&KeepAwakeService::durationChanged)},
        {s.keepAwakeService, QMetaMethod::fromSignal(&KeepAwakeService::modeChanged)},
        {s.keepAwakeService, QMetaMethod::fromSignal(&KeepAwakeService::statusTextChanged)},
        {s.keepAwakeService, QMetaMethod::fromSignal(&KeepAwakeService::countdownTickChanged)},
        {s.powerService, QMetaMethod::fromSignal(&PowerScheduleService::wakeEnabledChanged)},
        {s.powerService, QMetaMethod::fromSignal(&PowerScheduleService::wakeHourChanged)},
        {s.powerService, QMetaMethod::fromSignal(&PowerScheduleService::wakeMinuteChanged)},
        {s.powerService, QMetaMethod::fromSignal(&PowerScheduleService::lastApplyChanged)},
    };
}

// The controls in the order their layouts place them: down the column, along each row.
void collectTabStops(const QLayout* layout, QList<QWidget*>& stops) {
    // Walks depth first, so a widget comes before the controls in its own layout. Spacers are
    // neither widget nor layout and fall through. Hidden and disabled controls are collected too;
    // the caller filters them.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            // A bit test rather than a comparison, so controls with StrongFocus or WheelFocus,
            // which include TabFocus, count as well.
            if (w->focusPolicy() & Qt::TabFocus) stops << w;
            if (w->layout()) collectTabStops(w->layout(), stops);
        } else if (const QLayout* inner = item->layout()) {
            collectTabStops(inner, stops);
        }
    }
}
}  // namespace

// Each member adds its box to the column as it is constructed, and members are constructed in
// declaration order. The order of these fields is therefore the order on screen; changing the
// initializer list alone would not move a section.
struct MenuBarStatsPopover::Sections {
    CPUSection cpu;
    UsageSection memory;
    UsageSection disk;
    NetworkSection network;
    BatterySection battery;

    Sections(QVBoxLayout* column, QWidget* parent)
        : cpu(column, parent),
          memory(column, parent, QStringLiteral("memorychip"), QStringLiteral("Memory"),
                 PopoverPalette::green()),
          disk(column, parent, QStringLiteral("internaldrive"), QStringLiteral("Disk"),
               PopoverPalette::blue()),
          network(column, parent),
          battery(column, parent) {}
};

// Sets up the window, the scroller and the palette. The rows come with setContent, and until then
// the panel is empty.
MenuBarStatsPopover::MenuBarStatsPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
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
    // The bar is hidden but still holds the scroll position: the wheel and Tab move it, and showAt
    // resets it.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the column follow the viewport's width, so its rows fill the panel.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // Tab goes from control to control; the scroller itself is none.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The popover's own colours, not the main window's: the scrolled column shows the panel.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PopoverPalette::panelBase());
    pal.setColor(QPalette::Base, PopoverPalette::panelBase());
    setPalette(pal);
    outer->addWidget(scroll_);
}

// Frees the handles; the widgets they point to are children of this window and go with it.
MenuBarStatsPopover::~MenuBarStatsPopover() { delete sections_; }

// May be called again: the new content and connections replace the earlier ones. The services are
// used through the copy kept here and must outlive their use by the panel. A service that is
// present must also return a monitor, since refresh dereferences it.
void MenuBarStatsPopover::setContent(const Services& services, std::function<void()> onOpenApp,
                                     std::function<void()> onQuit) {
    // Dropped first, so that services of the earlier content no longer trigger refreshes.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    // The old widgets live on until the scroller receives the new content below. Nothing may read
    // `sections_` before it is assigned again.
    delete sections_;
    services_ = services;

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(0);
    column->addWidget(makePopSectionLabel(QStringLiteral("System"), content_));
    sections_ = new Sections(column, content_);
    addSeparator(column, content_, 5, 5);
    audio_ = new AudioSection(services.audioService, content_);
    column->addWidget(audio_);
    addSeparator(column, content_, 5, 5);
    sleepWake_ = new SleepWakeSection(services.keepAwakeService, services.powerService, content_);
    column->addWidget(sleepWake_);
    addSeparator(column, content_, 4, 0);
    column->addLayout(makeFooter(content_, onOpenApp, onQuit));
    scroll_->setWidget(content_);  // deletes the earlier content

    // The slot is looked up by its text signature. Renaming it, giving it a parameter or no longer
    // declaring it as a slot still compiles, but the lookup then fails and the panel stops
    // following its services.
    const QMetaMethod refreshSlot =
        staticMetaObject.method(staticMetaObject.indexOfSlot("scheduleRefresh()"));
    for (const Subscription& s : subscriptions(services))
        if (s.sender) connections_ << connect(s.sender, s.signal, this, refreshSlot);
    // Called directly because scheduleRefresh ignores a hidden panel; systemTexts thus has figures
    // to return before the first showing.
    refresh();
}

// Reads the texts back from the labels, so a figure that is still counting is returned as it
// stands at that moment. Before setContent the result is default-constructed.
SystemSectionTexts MenuBarStatsPopover::systemTexts() const {
    SystemSectionTexts t;
    if (!sections_) return t;
    const Sections& s = *sections_;
    t.cpuValue = s.cpu.value->text();
    t.cpuDetail = s.cpu.detail->text();
    t.memoryValue = s.memory.value->text();
    t.memoryDetail = s.memory.detail->text();
    t.diskValue = s.disk.value->text();
    t.diskDetail = s.disk.detail->text();
    t.peak = s.network.graph->peak->text();
    t.download = s.network.download->text();
    t.upload = s.network.upload->text();
    t.session = s.network.session->text();
    // isHidden gives the box's own state. isVisible would also be false whenever the panel is
    // closed, even with a battery to show.
    t.battery = !s.battery.box->isHidden();
    t.batteryValue = s.battery.value->text();
    t.batteryDetail = s.battery.detail->text();
    return t;
}

// Folds a burst of signals into one refresh: if one tick changes load, history and throughput, the
// first queues the call and the others return here. Changes missed while hidden do no harm, since
// showAt refreshes before showing.
void MenuBarStatsPopover::scheduleRefresh() {
    if (refreshQueued_ || !isVisible()) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a signal raised during it can queue another.
        refreshQueued_ = false;
        // The panel may have been closed between queuing and this turn.
        if (isVisible()) refresh();
    });
}

// Can run on a hidden panel, as setContent and showAt do. A missing service leaves its row as it
// was built, except for the battery, whose section is hidden.
void MenuBarStatsPopover::refresh() {
    if (!sections_) return;
    ++refreshes_;
    const Sections& s = *sections_;
    if (services_.cpuService) s.cpu.show(*services_.cpuService->monitor());
    if (services_.memoryService) {
        const VMStatistics& m = services_.memoryService->monitor()->statistics();
        s.memory.show(m.usagePercent, m.usedGB, m.freeGB);
    }
    if (services_.diskService) {
        const DiskCapacity& c = services_.diskService->monitor()->figures().capacity;
        s.disk.show(c.usagePercent, c.usedGB, c.freeGB);
    }
    if (services_.networkService) s.network.show(*services_.networkService->monitor());
    s.battery.show(services_.batteryService ? &services_.batteryService->battery() : nullptr);
    audio_->refresh();
    sleepWake_->refresh();
    // Rows that come or go change the panel's height; it stays against its anchor.
    if (isVisible() && contentHeight() != fittedContentHeight_) {
        QScreen* screen = QGuiApplication::screenAt(anchor_.center());
        // An anchor centre that lies on no screen falls back to the screen the panel is on.
        if (!screen) screen = this->screen();
        if (screen) {
            // Also stores the new content height, so later refreshes skip this branch until the
            // height changes again.
            fitHeight(screen->availableGeometry());
            // Has to follow the fit, because a panel above its anchor is placed by its height:
            // when it grows by 20 px, its top must move up by 20 px to keep the lower edge in
            // place.
            move(
                popoverPosition(anchor_, QSize(panelWidth, height()), screen->availableGeometry()));
        }
    }
}

// Needs `content_` to exist; both paths that lead here check for content first.
int MenuBarStatsPopover::contentHeight() const {
    // Texts that wrap make the column's height depend on its width, which is the panel's.
    return content_->hasHeightForWidth() ? content_->heightForWidth(panelWidth)
                                         : content_->sizeHint().height();
}

// Uses `anchor_` to find the room, so the anchor must be stored before this is called.
void MenuBarStatsPopover::fitHeight(const QRect& available) {
    content_->adjustSize();
    fittedContentHeight_ = contentHeight();
    // With 900 px of content and 1000 px of room this gives 820, the upper limit; with 600 px of
    // room it gives 600.
    const int h = popoverHeight(fittedContentHeight_, popoverRoom(anchor_, available));
    setFixedHeight(h);
    // Lay the panel out now, not on a later turn: a press that arrives right after the panel
    // maps must find its buttons in place.
    layout()->activate();
    // The column keeps its full height when the panel is shorter: content of 900 in a panel of 820
    // stays 900, leaving 80 px to scroll. Content shorter than the panel is stretched to fill it.
    content_->resize(panelWidth, std::max(h, fittedContentHeight_));
}

void MenuBarStatsPopover::showAt(const QRect& anchor) {
    // A press remembered from the previous showing must not count against this one.
    outsidePressValid_ = false;
    anchor_ = anchor;
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Comes before the fit because it decides which rows are visible, and with them the content
    // height.
    refresh();
    if (content_) fitHeight(available);
    scroll_->verticalScrollBar()->setValue(0);  // where the wheel left it last time
    move(popoverPosition(anchor, QSize(panelWidth, height()), available));
    show();
    raise();
    activateWindow();
}

// Tells the owner that the click it is handling has just closed the panel, so it should not open
// it again. A press 120 ms ago gives true, one 500 ms ago gives false. The flag is tested first
// because the timer has no meaning until it was started. Asking does not reset the answer.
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

// Ends what showEvent started. Escape, a press outside and a plain hide all pass through here, so
// monitoring stops however the panel closes.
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
    // A window mask is made of whole pixels, so the curve is turned into an integer polygon. It is
    // rebuilt on each resize because fitHeight changes the height with the content.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void MenuBarStatsPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the corners as well; the window's mask cuts them off.
    p.fillRect(rect(), PopoverPalette::panelBase());
    p.setPen(QPen(PopoverPalette::panelBorder(), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 px line exactly on the outermost pixels: centred at 0.5, it
    // covers 0 to 1. Without it, half the line would fall outside the window.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// A popup also receives presses outside its own rectangle. The time is recorded before the base
// class runs, because that call closes the popup, and whoever reacts to hidden() can then already
// ask closedByOutsidePress.
void MenuBarStatsPopover::mousePressEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint())) {
        outsidePress_.start();
        outsidePressValid_ = true;
    }
    QWidget::mousePressEvent(e);
}

bool MenuBarStatsPopover::focusNextPrevChild(bool next) {
    // Qt's chain is the order the controls were made in, and audio rows are made while the
    // panel is open: Tab follows the column instead.
    QList<QWidget*> stops;
    if (content_) collectTabStops(content_->layout(), stops);
    // Visibility is judged relative to the panel, so a control inside a hidden section drops out
    // together with its section.
    stops.removeIf([this](QWidget* w) { return !w->isVisibleTo(this) || !w->isEnabled(); });
    if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
    const qsizetype at = stops.indexOf(focusWidget());
    const qsizetype n = stops.size();
    // Wraps at both ends. With five stops, Tab from index 4 gives (4 + 1) % 5 = 0 and Backtab from
    // 0 gives (0 + 4) % 5 = 4; adding n - 1 instead of subtracting 1 keeps the operand from going
    // negative. If no stop has the focus, Tab starts at the first and Backtab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The panel can be shorter than its column, so the control that gets the focus may be scrolled
    // out of sight.
    scroll_->ensureWidgetVisible(stops[to]);
    return true;
}

// Keys that a focused control leaves unaccepted also arrive here, so Escape works from within the
// rows.
void MenuBarStatsPopover::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
