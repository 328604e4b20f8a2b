/*
 * Turns a gathered SystemInfo into the column of cards on a page. makePageContent picks the cards
 * for a category and adds them to a PageBody, either as live cards, which the body leaves alone,
 * or through a maker function, which the body runs at once and keeps. PageBody::setInfo runs the
 * kept makers again with the new info and swaps their cards in place. Makers outlive the call that
 * creates them, so they capture by value. Widgets are created without a parent and get one when a
 * layout of a page or card takes them in.
 */
#include "app/ui/PageBuilders.h"

#include "core/Formatters.h"
#include "ui/BaselineRow.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/PageCatalogueAccent.h"
#include "app/ui/ViewEnvironment.h"
#include "hardware/PageTexts.h"
#include "hardware/SystemInfo.h"
#include "hardware/ui/BatteryCards.h"
#include "hardware/ui/CameraCards.h"
#include "hardware/ui/CardParts.h"
#include "monitors/MemoryMonitoringService.h"
#include "monitors/ui/CPULiveUsageCard.h"
#include "monitors/ui/CPUProcessListCard.h"
#include "monitors/ui/DiskLiveActivityCard.h"
#include "monitors/ui/MemoryLiveUsageCard.h"
#include "monitors/ui/MemoryPerProcessCard.h"
#include "network/ui/NetworkHistoryCard.h"
#include "network/ui/NetworkLiveUsageCard.h"
#include "platform/PlatformTexts.h"
#include "platform/SystemUptime.h"
#include "platform/VolumeCapacityReader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Returns a reference, and the battery page passes its address on to two cards, so the result must
// not refer to anything local to the call.
const PlatformTexts& platformTexts(const ViewEnvironment& env) {
    return platformTextsOr(env.platformTexts);
}

namespace {

// Stands in for a missing value only: a string that is present but empty is shown empty.
QString orUnknown(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("Unknown"));
}
// One decimal place, so 15.96 reads "16.0 GB".
QString gb(double value) { return formatC("%.1f GB", value); }

// A volume's space in GB as df shows it: with a reserve for root, used + free < total.
struct Space {
    double total = 0;
    double used = 0;
    double free = 0;
    // Takes the share from used and free and leaves total out: with total 100, used 60 and free
    // 35, the reserve of 5 has no part in the figure.
    double percent() const { return usedSharePercent(used, free); }
};
// Known when both the total and the free space are; a source without a used figure of its own
// gives total − free.
std::optional<Space> spaceOf(std::optional<double> total, std::optional<double> free,
                             std::optional<double> used) {
    // A zero that is present counts as known; it is a missing optional that leaves the space
    // unknown, and the callers then drop the card or the bar.
    if (!total || !free) return std::nullopt;
    // With total 500 and free 200, a missing used figure becomes 300. A source that reports used
    // 280 keeps it, and the gap of 20 stays visible as the reserve.
    return Space{*total, used.value_or(*total - *free), *free};
}

SpecCard* card(const QString& title, const QString& icon, const QColor& accent) {
    return new SpecCard(title, icon, accent);
}

// A widget with a layout and no margins of its own.
template <class Layout>
QWidget* holder(Layout*& layout, int spacing = 0) {
    auto* w = new QWidget;
    layout = new Layout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// Summary

class HeroCard : public QWidget {
public:
    // Both labels wrap, so a long machine name or subtitle makes the card taller instead of
    // forcing the page wider.
    HeroCard(const QString& title, const QString& subtitle) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(22, 22, 22, 22);
        layout->setSpacing(5);
        QFont titleFont = Fonts::system(26, QFont::Bold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.52);
        QLabel* name = makeLabel(title, titleFont, Palette::textPrimary());
        name->setWordWrap(true);
        layout->addWidget(name);
        QLabel* line = makeLabel(subtitle, Fonts::system(13), Palette::textSecondary());
        line->setWordWrap(true);
        layout->addWidget(line);
    }

protected:
    // Paints from the back forward: the glass background, the translucent tint clipped to the same
    // 16 px corners, then the outline. The child labels are drawn by Qt afterwards, on top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        glassCardBackground(p, r, 16);
        QPainterPath shape;
        shape.addRoundedRect(r, 16, 16);
        QLinearGradient tint(r.topLeft(), r.bottomRight());
        tint.setColorAt(0, Palette::withOpacity(Palette::indigo(), 0.22));
        tint.setColorAt(1, Palette::withOpacity(Palette::blue(), 0.14));
        p.fillPath(shape, tint);
        QPainterPath border;
        // A stroke is centred on its path, so the path is inset by half the 0.5 pen width and the
        // stroke spans 0 to 0.5 inside the edge, where the widget does not clip it. The radius
        // shrinks by the same 0.25, which keeps the corners concentric.
        border.addRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), 15.75, 15.75);
        p.setPen(QPen(Palette::makeWhite(0.10), 0.5));
        p.drawPath(border);
    }
};

// The Memory tile's subtitle follows the memory monitor while something samples it.
StatCard* memoryTile(const SystemInfo& info, const ViewEnvironment& env) {
    // Both the service and its monitor may be absent. The subtitle is then made from 0 and stays
    // as it is until the tile is rebuilt.
    MemoryMonitor* monitor = env.memoryService ? env.memoryService->monitor() : nullptr;
    auto* tile =
        new StatCard(QStringLiteral("Memory"), gb(info.memoryGB),
                     PageTexts::memoryTileSubtitle(monitor ? monitor->statistics().usedGB : 0),
                     QStringLiteral("memorychip"), Palette::green());
    // The tile is the connection's context object, so Qt drops the connection when the tile is
    // deleted. A refresh replaces this tile with a new one, and without that context the old
    // lambda would go on writing to a deleted widget.
    if (monitor)
        QObject::connect(monitor, &MemoryMonitor::statisticsChanged, tile, [tile, monitor] {
            tile->setSubtitle(PageTexts::memoryTileSubtitle(monitor->statistics().usedGB));
        });
    return tile;
}

QWidget* statGrid(const SystemInfo& info, const ViewEnvironment& env) {
    QGridLayout* grid;
    QWidget* w = holder(grid);
    // These two calls replace the zero spacing that holder set for both directions.
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(14);
    grid->addWidget(
        new StatCard(QStringLiteral("CPU"), PageTexts::shortened(orUnknown(info.cpuBrand)),
                     PageTexts::cpuTileSubtitle(info), QStringLiteral("cpu"), Palette::orange()),
        0, 0);
    grid->addWidget(memoryTile(info, env), 0, 1);
    grid->addWidget(
        new StatCard(QStringLiteral("Storage"), PageTexts::storageTileValue(info),
                     PageTexts::storageTileSubtitle(info, platformTexts(env).rootFileSystemType()),
                     QStringLiteral("internaldrive"), Palette::cyan()),
        1, 0);
    // The tile has room for one name, so it takes the first GPU; the full list is on the Graphics
    // card further down the page. With no GPU it shows "Unknown", while that card is left out.
    grid->addWidget(
        new StatCard(QStringLiteral("Graphics"),
                     PageTexts::shortened(info.gpus.isEmpty() ? QStringLiteral("Unknown")
                                                              : info.gpus.first()),
                     PageTexts::graphicsTileSubtitle(info), QStringLiteral("display"),
                     Palette::pink()),
        1, 1);
    // Equal stretch factors share the width evenly between the columns, whatever the length of the
    // texts in them.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return w;
}

QWidget* overviewCard(const SystemInfo& info) {
    SpecCard* c =
        card(QStringLiteral("Overview"), QStringLiteral("list.bullet.rectangle"), Palette::blue());
    QVBoxLayout* l = c->contentLayout();
    // Falls back in two steps: the model identifier, then the machine value, then "Unknown".
    l->addWidget(new SpecRow(
        QStringLiteral("Model Identifier"),
        info.modelIdentifier.value_or(info.machine.value_or(QStringLiteral("Unknown"))), true));
    l->addWidget(new SpecRow(QStringLiteral("Operating System"), info.osSummary(), true));
    l->addWidget(new SpecRow(QStringLiteral("Processor"), orUnknown(info.cpuBrand)));
    // Left out when missing, unlike on the Motherboard page, where the row stays and reads
    // "Unknown".
    if (info.boardID) l->addWidget(new SpecRow(QStringLiteral("Board ID"), *info.boardID, true));
    l->addWidget(new SpecRow(QStringLiteral("Memory"), gb(info.memoryGB), true));
    return c;
}

// Has no empty state: makeSummaryPage calls it only when there is at least one GPU.
QWidget* summaryGraphicsCard(const SystemInfo& info) {
    SpecCard* c = card(QStringLiteral("Graphics"), QStringLiteral("display"), Palette::pink());
    for (const QString& gpu : info.gpus)
        c->contentLayout()->addWidget(
            new DeviceListItem(gpu, QStringLiteral("display"), Palette::pink()));
    return c;
}

// Laid out by hand instead of through SpecCard because the header carries the used and total
// figures at its right end. The caller has already settled that the space is known.
QWidget* summaryStorageCard(const Space& space) {
    QVBoxLayout* l;
    QWidget* content = holder(l);
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->setContentsMargins(0, 0, 0, 14);
    header->addWidget(new SymbolLabel(QStringLiteral("internaldrive"), Palette::cyan(), 18), 0,
                      Qt::AlignVCenter);
    header->addWidget(
        makeLabel(QStringLiteral("Storage"), Fonts::system(13.5, QFont::Bold), Palette::cyan()), 0,
        Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(makeLabel(formatC("%.1f / %.1f GB", space.used, space.total),
                                Fonts::system(12), Palette::textSecondary()),
                      0, Qt::AlignVCenter);
    l->addLayout(header);
    // percent() runs to 100 and the bar is given a fraction, so 75 is passed as 0.75. The same
    // conversion is made for the other storage bars here.
    l->addWidget(new StorageBar(space.percent() / 100, Palette::cyan()));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(18);
    legend->setContentsMargins(0, 11, 0, 0);
    legend->addWidget(makeLabel(QStringLiteral("Used ") + gb(space.used), Fonts::system(12),
                                Palette::textSecondary()));
    legend->addWidget(makeLabel(QStringLiteral("Free ") + gb(space.free), Fonts::system(12),
                                Palette::textSecondary()));
    legend->addStretch(1);
    l->addLayout(legend);
    return glassCardContainer(content, 18, 14);
}

// Hardware pages

QWidget* operatingSystemCard(const SystemInfo& info, const QColor& accent) {
    SpecCard* c = card(QStringLiteral("Operating System"), QStringLiteral("apple.logo"), accent);
    QVBoxLayout* l = c->contentLayout();
    l->addWidget(new SpecRow(QStringLiteral("Version"), info.osVersion));
    l->addWidget(new SpecRow(QStringLiteral("Computer Name"), orUnknown(info.osComputerName)));
    l->addWidget(new SpecRow(QStringLiteral("Kernel"), orUnknown(info.osKernelVersion), true));
    return c;
}

// The logical core count is a plain value and gets its row unconditionally; the physical count and
// the frequency are optional, and their rows disappear when they are unknown.
QWidget* processorCard(const SystemInfo& info, const QColor& accent) {
    SpecCard* c = card(QStringLiteral("Processor"), QStringLiteral("cpu"), accent);
    QVBoxLayout* l = c->contentLayout();
    l->addWidget(new SpecRow(QStringLiteral("Brand"), orUnknown(info.cpuBrand)));
    if (info.cpuPhysicalCores)
        l->addWidget(
            new SpecRow(QStringLiteral("Physical Cores"), QString::number(*info.cpuPhysicalCores)));
    l->addWidget(new SpecRow(QStringLiteral("Logical Cores"), QString::number(info.cpuCores)));
    if (info.cpuFrequencyGHz)
        l->addWidget(
            new SpecRow(QStringLiteral("Frequency"), formatC("%.2f GHz", *info.cpuFrequencyGHz)));
    return c;
}

QWidget* memoryCard(const SystemInfo& info, const QColor& accent) {
    SpecCard* c = card(QStringLiteral("Memory"), QStringLiteral("memorychip"), accent);
    c->contentLayout()->addWidget(new SpecRow(QStringLiteral("Installed"), gb(info.memoryGB)));
    return c;
}

// Mixes two treatments of missing values: the model, serial number, model number and target type
// rows are dropped, while the identifier, machine, board and UUID rows stay and read "Unknown".
// The number of rows can therefore differ after a refresh.
QWidget* motherboardCard(const SystemInfo& info, const QColor& accent) {
    SpecCard* c = card(QStringLiteral("Motherboard"),
                       QStringLiteral("rectangle.connected.to.line.below"), accent);
    QVBoxLayout* l = c->contentLayout();
    if (info.marketingName) l->addWidget(new SpecRow(QStringLiteral("Model"), *info.marketingName));
    l->addWidget(
        new SpecRow(QStringLiteral("Model Identifier"), orUnknown(info.modelIdentifier), true));
    if (info.serialNumber)
        l->addWidget(
            new RevealableSpecRow(QStringLiteral("Serial Number"), *info.serialNumber, true));
    if (info.modelNumber)
        l->addWidget(new SpecRow(QStringLiteral("Model Number"), *info.modelNumber, true));
    if (info.targetType)
        l->addWidget(new SpecRow(QStringLiteral("Target Type"), *info.targetType, true));
    l->addWidget(new SpecRow(QStringLiteral("Machine"), orUnknown(info.machine), true));
    l->addWidget(new SpecRow(QStringLiteral("Board ID"), orUnknown(info.boardID), true));
    l->addWidget(new SpecRow(QStringLiteral("Hardware UUID"), orUnknown(info.platformUUID), true));
    return c;
}

// The fixed texts of one device page. It holds bare pointers and is copied into makers that
// PageBody keeps, so the strings must live as long as the program, as string literals do. The
// title and empty message are read as UTF-8, the icon names as Latin-1.
struct DeviceList {
    const char* title;
    const char* icon;
    const char* rowIcon;
    const char* emptyIcon;
    const char* emptyMessage;
};

QWidget* deviceListCard(SpecCategory category, const QStringList& names, const DeviceList& spec) {
    SpecCard* c =
        card(QString::fromUtf8(spec.title), QString::fromLatin1(spec.icon), accent(category));
    if (names.isEmpty()) {
        c->contentLayout()->addWidget(new EmptyStateView(QString::fromLatin1(spec.emptyIcon),
                                                         QString::fromUtf8(spec.emptyMessage)));
        return c;
    }
    // One row per entry, in the order given; two devices with the same name get two rows.
    for (const QString& name : names)
        c->contentLayout()->addWidget(
            new DeviceListItem(name, QString::fromLatin1(spec.rowIcon), accent(category)));
    return c;
}

QWidget* diskUsageCard(const Space& space, const QColor& accent) {
    // Worked out once so that the large figure and the bar cannot disagree. The figure is rounded
    // to a whole number, so 59.6 reads "60%", while the bar keeps the exact share.
    const double percent = space.percent();
    SpecCard* c = card(QStringLiteral("Disk Usage"), QStringLiteral("chart.pie"), accent);
    QVBoxLayout* l = c->contentLayout();
    auto* figure = new BaselineRow;
    figure->setContentsMargins(0, 0, 0, 8);
    const QFont big = Fonts::system(36, QFont::Bold);
    const QFont small = CardFonts::subheadline();
    figure->addWidget(makeLabel(formatC("%.0f%%", percent), big, Palette::textPrimary()));
    figure->addWidget(makeLabel(QStringLiteral("used"), small, Palette::textSecondary()));
    figure->addStretch();
    l->addLayout(figure);
    l->addWidget(new ItemSeparator);
    l->addSpacing(8);
    l->addWidget(new StorageBar(percent / 100, accent));
    l->addSpacing(8);
    l->addWidget(new ItemSeparator);
    // Used and Free need not add up to Total, since a file system's reserve is counted in Total
    // alone.
    l->addWidget(new SpecRow(QStringLiteral("Used"), gb(space.used)));
    l->addWidget(new SpecRow(QStringLiteral("Free"), gb(space.free)));
    l->addWidget(new SpecRow(QStringLiteral("Total"), gb(space.total)));
    return c;
}

// One volume: name, and with both capacities a bar and the free and total figures.
class VolumeRow : public QWidget {
public:
    VolumeRow(const VolumeInfo& v, const QColor& accent) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 11, 0, 11);
        l->setSpacing(8);
        QLabel* name = makeLabel(v.name, CardFonts::subheadlineSemibold(), Palette::textPrimary());
        name->setWordWrap(true);
        l->addWidget(name);
        // A volume without a total or without free space shows just its name. A missing used
        // figure does not matter, as spaceOf derives it.
        if (const auto space = spaceOf(v.totalGB, v.freeGB, v.usedGB)) {
            l->addWidget(new StorageBar(space->percent() / 100, accent));
            auto* figures = new QHBoxLayout;
            figures->addWidget(makeLabel(formatC("%.1f GB free", space->free), CardFonts::caption(),
                                         Palette::textSecondary()));
            figures->addStretch(1);
            figures->addWidget(makeLabel(formatC("%.1f GB total", space->total),
                                         CardFonts::caption(), Palette::textSecondary()));
            l->addLayout(figures);
        }
    }

protected:
    // Draws the line under the row itself, so volumesCard needs no separators between volumes.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintBottomHairline(p, rect());
    }
};

QWidget* volumesCard(const SystemInfo& info, const QColor& accent) {
    SpecCard* c = card(QStringLiteral("Volumes"), QStringLiteral("externaldrive"), accent);
    if (info.volumes.isEmpty()) {
        c->contentLayout()->addWidget(new EmptyStateView(
            QStringLiteral("externaldrive.badge.xmark"), QStringLiteral("No volumes found")));
        return c;
    }
    for (const VolumeInfo& v : info.volumes)
        c->contentLayout()->addWidget(new VolumeRow(v, accent));
    return c;
}

// Returns a list because the number of cards follows the number of interfaces and may change from
// one refresh to the next. With no interface there is still one card, holding the empty state; an
// interface without addresses gets a card with a title and no rows.
QList<QWidget*> interfaceCards(const SystemInfo& info, const QColor& accent) {
    if (info.networkInterfaces.isEmpty()) {
        SpecCard* c = card(QStringLiteral("Interfaces"), QStringLiteral("network"), accent);
        c->contentLayout()->addWidget(new EmptyStateView(QStringLiteral("wifi.slash"),
                                                         QStringLiteral("No interfaces found")));
        return {c};
    }
    QList<QWidget*> cards;
    for (const NetworkInterfaceInfo& interface : info.networkInterfaces) {
        SpecCard* c = card(interface.name, QStringLiteral("network"), accent);
        for (const QString& address : interface.addresses)
            c->contentLayout()->addWidget(new SpecRow(QStringLiteral("Address"), address, true));
        cards << c;
    }
    return cards;
}

}  // namespace

// The layout holds cards and nothing else, no stretch or spacer, so a card's place in the layout
// equals the number of cards before it. setInfo counts on this; anything else added to the layout
// would shift the places it computes.
PageBody::PageBody(int spacing, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
}

// The card must not be null: setInfo and cards recognise a live part by this pointer, and a null
// one would be sent down the rebuilding path with an empty maker.
void PageBody::addLive(QWidget* card) {
    parts_.append({card, {}, {}});
    layout_->addWidget(card);
}

void PageBody::addFromDescription(DescriptionCards make, const SystemInfo& info) {
    Part part{nullptr, std::move(make), {}};
    // Called through the part, because the parameter has just been moved from. The info is used
    // for this first build and not stored; setInfo brings its own.
    part.made = part.make(info);
    for (QWidget* card : part.made) layout_->addWidget(card);
    parts_.append(std::move(part));
}

// Walks the parts in page order, with index as the layout position of the next card. On the CPU
// page the usage card takes 0, the old processor card is removed and its successor inserted at 1,
// and the process list is passed over at 2. Live cards keep their widgets, and with them their
// state.
void PageBody::setInfo(const SystemInfo& info) {
    int index = 0;
    for (Part& part : parts_) {
        if (part.live) {
            ++index;
            continue;
        }
        // The picture is taken while the card is still visible and in its place, and its geometry
        // is already in this widget's coordinates. On a page that is not on screen there is
        // nothing to fade, so the cards are simply exchanged.
        for (QWidget* old : part.made) {
            // The old card fades out over its successor along the spring.
            if (old->isVisible()) Motion::fadeOut(this, old->geometry(), old->grab());
            layout_->removeWidget(old);
            // Deletion waits for the event loop, so without this the old card would remain drawn
            // over its successor until then.
            old->hide();
            old->deleteLater();  // it may be handling the event that led here
        }
        // Overwrites the pointers to the old cards before they are deleted, so cards() does not
        // return them. The new list may be longer or shorter: three interface cards can give way
        // to two, and index moves on by the number inserted.
        part.made = part.make(info);
        for (QWidget* card : part.made) layout_->insertWidget(index++, card);
    }
}

// Lists the cards from top to bottom. The result is a snapshot: after setInfo the pointers to
// described cards in it are hidden and due for deletion, so ask again instead of keeping it.
QList<QWidget*> PageBody::cards() const {
    QList<QWidget*> out;
    for (const Part& part : parts_) {
        if (part.live) out << part.live;
        // Appends the whole list, which is empty for a live part.
        out << part.made;
    }
    return out;
}

QWidget* makeSummaryPage(const SystemInfo& info, const ViewEnvironment& env) {
    auto* body = new PageBody(18);
    // The page is a single described part, so a refresh rebuilds every card on it, the connected
    // memory tile included. The environment is captured by copy, as the maker runs again long
    // after this call's reference may have gone; the inner info is the one passed for that run,
    // not the outer one.
    body->addFromDescription(
        [env](const SystemInfo& info) {
            QList<QWidget*> cards;
            // The uptime is read when the card is made, so it stands still between refreshes and
            // is brought up to date by each one.
            cards << new HeroCard(info.displayName(),
                                  PageTexts::summarySubtitle(info, systemUptimeSeconds()));
            cards << statGrid(info, env);
            cards << overviewCard(info);
            if (!info.gpus.isEmpty()) cards << summaryGraphicsCard(info);
            if (const auto space =
                    spaceOf(info.storageTotalGB, info.storageFreeGB, info.storageUsedGB))
                cards << summaryStorageCard(*space);
            return cards;
        },
        info);
    return body;
}

QWidget* makePageContent(SpecCategory category, const SystemInfo& info,
                         const ViewEnvironment& env) {
    // The summary is built apart from the rest: its maker needs the environment, and its cards
    // stand 18 apart instead of 20.
    if (category == SpecCategory::summary) return makeSummaryPage(info, env);
    const QColor a = accent(category);
    auto* body = new PageBody(20);
    // Captures by reference, which is sound because it is called only within this function. The
    // makers handed to it are kept by the body and must not do the same.
    const auto described = [&](PageBody::DescriptionCards make) {
        body->addFromDescription(std::move(make), info);
    };
    const auto one = [](QWidget* card) { return QList<QWidget*>{card}; };
    // Takes a pointer to a member, not a list, so the maker reads the names from whichever
    // description it is given: with &SystemInfo::gpus it shows i.gpus of the refreshed info
    // instead of a copy of the first one.
    const auto devices = [category](QStringList SystemInfo::*names, DeviceList spec) {
        return [category, names, spec](const SystemInfo& i) {
            return QList<QWidget*>{deviceListCard(category, i.*names, spec)};
        };
    };
    // The order of the add calls is the order on the page, and a refresh preserves it. Live and
    // described cards can be mixed freely, as on the CPU page.
    switch (category) {
        case SpecCategory::summary:
            break;
        case SpecCategory::operatingSystem:
            described([a, one](const SystemInfo& i) { return one(operatingSystemCard(i, a)); });
            break;
        case SpecCategory::cpu:
            body->addLive(new CPULiveUsageCard(a, env.cpuService));
            described([a, one](const SystemInfo& i) { return one(processorCard(i, a)); });
            body->addLive(
                new CPUProcessListCard(a, env.cpuService, ProcessSortField::cpu, true, 72, 88, 50));
            break;
        case SpecCategory::ram:
            body->addLive(new MemoryLiveUsageCard(a, env.memoryService));
            body->addLive(new MemoryPerProcessCard(a, env.memoryService, MemorySortField::memory,
                                                   true, 90, 64));
            described([a, one](const SystemInfo& i) { return one(memoryCard(i, a)); });
            break;
        case SpecCategory::battery:
            body->addLive(new BatteryLiveCard(a, env.batteryService));
            body->addLive(new BatteryHealthCard(a, env.batteryService, &platformTexts(env)));
            body->addLive(new BatteryDetailsCard(a, env.batteryService, &platformTexts(env)));
            break;
        case SpecCategory::motherboard:
            described([a, one](const SystemInfo& i) { return one(motherboardCard(i, a)); });
            break;
        case SpecCategory::graphics:
            described(devices(&SystemInfo::gpus, {"Graphics", "display", "display",
                                                  "display.trianglebadge.exclamationmark",
                                                  "No GPU information available"}));
            break;
        case SpecCategory::storage:
            body->addLive(new DiskLiveActivityCard(a, env.diskService));
            // The usage card is there only when the space is known, so this part yields one card
            // or two. If the space becomes known on a refresh, the usage card takes position 1,
            // after the live card, and the volumes move from 1 to 2.
            described([a](const SystemInfo& i) {
                QList<QWidget*> cards;
                if (const auto space = spaceOf(i.storageTotalGB, i.storageFreeGB, i.storageUsedGB))
                    cards << diskUsageCard(*space, a);
                cards << volumesCard(i, a);
                return cards;
            });
            break;
        case SpecCategory::opticalDrives:
            described(devices(
                &SystemInfo::opticalDrives,
                {"Optical Drives", "opticaldisc", "opticaldisc", "opticaldisc", "None detected"}));
            break;
        case SpecCategory::audio:
            described(devices(&SystemInfo::audioDevices,
                              {"Audio Devices", "speaker.wave.2", "speaker.wave.2", "speaker.slash",
                               "None detected"}));
            break;
        case SpecCategory::camera:
            body->addLive(new CameraLiveCard(a, env.cameraService));
            body->addLive(new CameraDevicesCard(a, env.cameraService));
            break;
        case SpecCategory::peripherals:
            described(devices(&SystemInfo::peripherals,
                              {"USB & Bluetooth", "cable.connector", "cable.connector",
                               "cable.connector", "None detected"}));
            break;
        case SpecCategory::network:
            body->addLive(new NetworkLiveUsageCard(a, env.networkService));
            body->addLive(new NetworkHistoryCard(a, env.settings, env.networkService));
            described([a](const SystemInfo& i) { return interfaceCards(i, a); });
            break;
    }
    return body;
}
