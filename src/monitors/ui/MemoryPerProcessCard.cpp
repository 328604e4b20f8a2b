/*
 * Lists memory use by process in a sortable table. A perProcessChanged signal, a change of sort or
 * showing the card leads to reload(), which sorts the monitor's list and hands it to showRows() in
 * the base class. That calls back to create missing rows and to refill existing ones. The rows
 * share the header's column widths, so the cells line up.
 */
#include "monitors/ui/MemoryPerProcessCard.h"

#include "core/Formatters.h"
#include "ui/Fonts.h"
#include "ui/GlassCard.h"
#include "ui/Palette.h"
#include "monitors/MemoryMonitoringService.h"

#include <QPainter>

namespace {
// The enum value serves as the index into the options here, and sortField() uses that index on
// allMemorySortFields, so the enum values must follow the array's order.
ProcessTableCard::Setup memoryTableSetup(MemorySortField field, bool descending, int memoryWidth,
                                         int percentWidth) {
    ProcessTableCard::Setup s;
    s.title = QStringLiteral("Memory by Process");
    s.symbol = QStringLiteral("list.bullet");
    for (MemorySortField f : allMemorySortFields) {
        s.options.append(rawValue(f));
        s.shortTitles.append(rawValue(f));
    }
    s.field = static_cast<int>(field);
    s.descending = descending;
    s.columns = {{QStringLiteral("Process"), 0},
                 {QStringLiteral("Memory"), memoryWidth},
                 {QStringLiteral("Share"), percentWidth}};
    s.emptySymbol = QStringLiteral("memorychip");
    s.emptyMessage = QStringLiteral("Reading process memory\u2026");
    return s;
}
}  // namespace

MemoryPerProcessCard::MemoryPerProcessCard(const QColor& accent,
                                           MemoryMonitoringService* memoryService,
                                           MemorySortField sortField, bool descending,
                                           double memoryWidth, double percentWidth, QWidget* parent)
    : ProcessTableCard(
          accent,
          memoryTableSetup(sortField, descending, qRound(memoryWidth), qRound(percentWidth)),
          parent),
      memoryService_(memoryService),
      memoryWidth_(qRound(memoryWidth)),
      percentWidth_(qRound(percentWidth)) {
    connect(memoryService_->monitor(), &MemoryMonitor::perProcessChanged, this, [this] {
        // A hidden card skips the sorting and row updates; the base class reloads in showEvent(),
        // which catches up.
        if (isVisible()) reload();
    });
    // The base constructor cannot make this call, because reload() is still pure virtual there. It
    // also needs memoryService_ and the widths to be set.
    reload();
}

QList<ProcessMemoryUsage> MemoryPerProcessCard::sortedProcesses() const {
    // The leading :: picks the free function; without it the member of the same name would hide
    // it.
    return ::sortedProcesses(memoryService_->monitor()->perProcess(), sortField(), descending());
}

void MemoryPerProcessCard::reload() {
    const QList<ProcessMemoryUsage> rows = sortedProcesses();
    // Capturing rows by reference is fine because showRows() runs both callbacks before it returns
    // and does not keep them. New rows start blank and are filled in the same pass.
    showRows(
        memoryService_->monitor()->perProcess().isEmpty(), rows.size(),
        [&] {
            return new MemoryProcessRow(ProcessMemoryUsage{}, accent(), memoryWidth_,
                                        percentWidth_);
        },
        [&](QWidget* row, qsizetype i) {
            static_cast<MemoryProcessRow*>(row)->setProcess(rows[i]);
        });
}

MemoryProcessRow::MemoryProcessRow(const ProcessMemoryUsage& process, const QColor& accent,
                                   int memoryWidth, int percentWidth, QWidget* parent)
    : QWidget(parent),
      process_(process),
      accent_(accent),
      memoryWidth_(memoryWidth),
      percentWidth_(percentWidth) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void MemoryProcessRow::setProcess(const ProcessMemoryUsage& process) {
    // Must run before process_ is replaced, since shareText() formats the old value. The share is
    // compared as text, so 1.23 to 1.21 stays "1.2%" without a repaint, while a changed byte count
    // does repaint. The new data is stored either way, so process() stays current.
    const bool same = process.name == process_.name &&
                      process.memoryBytes == process_.memoryBytes &&
                      process.processCount == process_.processCount &&
                      formatC("%.1f%%", process.percent) == shareText();
    process_ = process;
    if (!same) update();
}

QString MemoryProcessRow::countText() const {
    if (process_.processCount < 2) return {};
    return QStringLiteral("\u00d7") +
           formatC("%lld", static_cast<long long>(process_.processCount));
}
QString MemoryProcessRow::memoryText() const {
    return formatBytes(static_cast<double>(process_.memoryBytes));
}
QString MemoryProcessRow::shareText() const { return formatC("%.1f%%", process_.percent); }

QSize MemoryProcessRow::sizeHint() const {
    // The extra 8 px match the 4 px that processRowCells() takes off above and below.
    return {300, QFontMetrics(Fonts::caption()).height() + 8};
}

void MemoryProcessRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QRect> cells = processRowCells({memoryWidth_, percentWidth_}, rect());
    const QRect name = cells[0];
    p.setPen(Qt::NoPen);
    p.setBrush(accent_);
    // QRect::center() rounds down: a cell 13 px high from y 4 gives 10, though its middle is 10.5.
    // Starting 2.5 above puts the 6 px dot at 7.5 to 13.5, exactly centred.
    p.drawEllipse(QRectF(name.left(), name.center().y() - 2.5, 6, 6));

    const QString count = countText();
    const ProcessRowFonts& fonts = ProcessRowFonts::shared();
    const int countWidth = count.isEmpty() ? 0 : fonts.monoMetrics.horizontalAdvance(count) + 6;
    const QFontMetrics& nameMetrics = fonts.nameMetrics;
    // The dot and its gap take 12 px. In a cell of 200 with an 18 px count, countWidth is 24 and
    // the name gets 164.
    const int nameRoom = qMax(0, name.width() - 12 - countWidth);
    const QString shown = nameMetrics.elidedText(process_.name, Qt::ElideMiddle, nameRoom);
    p.setFont(fonts.name);
    p.setPen(Palette::textPrimary());
    p.drawText(QRect(name.left() + 12, name.top(), nameRoom, name.height()),
               Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!count.isEmpty()) {
        p.setFont(fonts.mono);
        p.setPen(Palette::textTertiary());
        // Placed after the elided name's real width, not after nameRoom, so the count stays 6 px
        // behind a short name as well.
        p.drawText(QRect(name.left() + 12 + nameMetrics.horizontalAdvance(shown) + 6, name.top(),
                         countWidth, name.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, count);
    }
    p.setFont(fonts.mono);
    p.setPen(Palette::textPrimary());
    p.drawText(cells[1], Qt::AlignRight | Qt::AlignVCenter, memoryText());
    p.setPen(Palette::textSecondary());
    p.drawText(cells[2], Qt::AlignRight | Qt::AlignVCenter, shareText());
    paintBottomHairline(p, rect());
}
