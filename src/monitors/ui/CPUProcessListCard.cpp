/*
 * Shows the CPU monitor's processes as a sorted, limited table and paints its rows. A new process
 * list reaches reload(), which sorts and cuts it, has the base class create or refill the row
 * widgets, and then tells the monitor which pids are on display. Rows are reused: one is created
 * blank and given its process through setProcess(), which repaints when something visible has
 * changed. The base class holds the sort field and direction, and they are read afresh on each
 * reload.
 */
#include "monitors/ui/CPUProcessListCard.h"

#include "ui/BackdropSnapshot.h"

#include "core/Formatters.h"
#include "ui/Fonts.h"
#include "ui/GlassCard.h"
#include "ui/Palette.h"
#include "monitors/CPUMonitoringService.h"
#include "ui/LiveGraphStyle.h"

#include <QPainter>

namespace {
ProcessTableCard::Setup cpuTableSetup(ProcessSortField field, bool descending, int cpuWidth,
                                      int memoryWidth) {
    ProcessTableCard::Setup s;
    s.title = QStringLiteral("Processes");
    s.symbol = QStringLiteral("list.bullet.rectangle");
    for (ProcessSortField f : allProcessSortFields) s.options.append(rawValue(f));
    s.shortTitles = {QStringLiteral("CPU"), QStringLiteral("Memory"), QStringLiteral("Name")};
    // The field travels as its enum number, which sortField() later uses as an index into
    // allProcessSortFields. The enum, that array and the short titles must therefore keep one
    // order: name is 2 in all three.
    s.field = static_cast<int>(field);
    s.descending = descending;
    s.columns = {{QStringLiteral("Process"), 0},
                 {QStringLiteral("CPU"), cpuWidth},
                 {QStringLiteral("Memory"), memoryWidth}};
    s.emptySymbol = QStringLiteral("list.bullet.rectangle");
    s.emptyMessage = QStringLiteral("Collecting process data\u2026");
    return s;
}
}  // namespace

CPUProcessListCard::CPUProcessListCard(const QColor& accent, CPUMonitoringService* cpuService,
                                       ProcessSortField sortField, bool descending, double cpuWidth,
                                       double memoryWidth, int rowLimit, QWidget* parent)
    : ProcessTableCard(accent,
                       cpuTableSetup(sortField, descending, qRound(cpuWidth), qRound(memoryWidth)),
                       parent),
      cpuService_(cpuService),
      cpuWidth_(qRound(cpuWidth)),
      memoryWidth_(qRound(memoryWidth)),
      rowLimit_(qMax(0, rowLimit)) {
    connect(cpuService_->monitor(), &CPUMonitor::processesChanged, this, [this] {
        // While hidden, the card skips the sort and the row updates, so its rows stay those of the
        // last reload().
        if (isVisible()) reload();
    });
    // A virtual call in a constructor resolves to this class's own reload(), and the members it
    // reads are set by now. It is called directly because a widget under construction is not
    // visible yet and would fail the test above.
    reload();
}

QList<ProcessCPUUsage> CPUProcessListCard::sortedProcesses() const {
    // The leading :: is needed: inside this method the member's name hides the free function that
    // does the sorting.
    return ::sortedProcesses(cpuService_->monitor()->processes(), sortField(), descending(),
                             rowLimit_);
}

void CPUProcessListCard::reload() {
    const QList<ProcessCPUUsage> rows = sortedProcesses();
    // Emptiness is judged by the monitor's list, not by the rows: with a row limit of 0 there are
    // no rows, yet the data has arrived. The first callback makes the row widgets and the second
    // fills row i, so its cast relies on the first making nothing but CPUProcessRow.
    showRows(
        cpuService_->monitor()->processes().isEmpty(), rows.size(),
        [&] { return new CPUProcessRow(ProcessCPUUsage{}, accent(), cpuWidth_, memoryWidth_); },
        [&](QWidget* row, qsizetype i) { static_cast<CPUProcessRow*>(row)->setProcess(rows[i]); });
    // The pids go out after sorting and cutting: with 300 processes and a limit of 20 the monitor
    // is told of 20.
    std::vector<int32_t> shown;
    shown.reserve(static_cast<size_t>(rows.size()));
    for (const ProcessCPUUsage& row : rows) shown.push_back(row.pid);
    cpuService_->monitor()->setShownProcesses(std::move(shown));
}

CPUProcessRow::CPUProcessRow(const ProcessCPUUsage& process, const QColor& accent, int cpuWidth,
                             int memoryWidth, QWidget* parent)
    : QWidget(parent),
      process_(process),
      accent_(accent),
      cpuWidth_(cpuWidth),
      memoryWidth_(memoryWidth),
      backdrop_(new BackdropSnapshot(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

// Equal text is not enough to skip the repaint: 0.07 and 0.12 both read "0.1%", yet they lie on
// either side of the 0.1 limit that picks the dot's and the text's colour.
void CPUProcessRow::setProcess(const ProcessCPUUsage& process) {
    // Repaint only when what the row shows changes; most rows keep their texts between lists.
    const bool same = process.pid == process_.pid && process.name == process_.name &&
                      process.memoryBytes == process_.memoryBytes &&
                      formatC("%.1f%%", process.cpuPercent) == cpuText() &&
                      (process.cpuPercent < 0.1) == (process_.cpuPercent < 0.1);
    // Stored even when no repaint follows, so process() and the next comparison see the newest
    // figures. It must come after the comparison, as cpuText() reads process_.
    process_ = process;
    if (!same) update();
}

QString CPUProcessRow::cpuText() const { return formatC("%.1f%%", process_.cpuPercent); }
QString CPUProcessRow::memoryText() const {
    return formatBytes(static_cast<double>(process_.memoryBytes));
}
// The 0.1 limit stands here, in dotColor() and in setProcess(). Change them together, or a row can
// keep an outdated colour.
QColor CPUProcessRow::cpuTextColor() const {
    return process_.cpuPercent < 0.1 ? Palette::textSecondary() : Palette::textPrimary();
}
QColor CPUProcessRow::dotColor() const {
    return process_.cpuPercent < 0.1 ? Palette::withOpacity(Palette::textSecondary(), 0.4)
                                     : accent_;
}

QSize CPUProcessRow::sizeHint() const { return {300, QFontMetrics(Fonts::caption()).height() + 8}; }

void CPUProcessRow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    backdrop_->paint(p, *event);
    p.setRenderHint(QPainter::Antialiasing);
    // These are the widths the table's columns were set up with, which keeps the cells under their
    // headings.
    const QList<QRect> cells = processRowCells({cpuWidth_, memoryWidth_}, rect());
    const QRect name = cells[0];

    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QRectF(name.left(), name.center().y() - 2.5, 6, 6));

    const ProcessRowFonts& fonts = ProcessRowFonts::shared();
    const QString pid = formatC("%d", process_.pid);
    const int pidWidth = fonts.monoMetrics.horizontalAdvance(pid);
    const QFontMetrics& nameMetrics = fonts.nameMetrics;
    // The pid's width is set aside first, so a long name is elided and the pid stays whole. The
    // dot and its gap take 12 and the space before the pid 6: a cell of 200 with a pid of 30
    // leaves 152 for the name. In a very narrow cell the room is 0, not negative.
    const int nameRoom = qMax(0, name.width() - 12 - 6 - pidWidth);
    const QString shown = nameMetrics.elidedText(process_.name, Qt::ElideMiddle, nameRoom);
    const int nameWidth = nameMetrics.horizontalAdvance(shown);
    p.setFont(fonts.name);
    p.setPen(Palette::textPrimary());
    p.drawText(QRect(name.left() + 12, name.top(), nameRoom, name.height()),
               Qt::AlignLeft | Qt::AlignVCenter, shown);
    p.setFont(fonts.mono);
    p.setPen(Palette::textTertiary());
    // Starts after the width the shown name really takes, not after its room, so the pid follows a
    // short name closely.
    p.drawText(QRect(name.left() + 12 + nameWidth + 6, name.top(), pidWidth, name.height()),
               Qt::AlignLeft | Qt::AlignVCenter, pid);

    p.setPen(cpuTextColor());
    p.drawText(cells[1], Qt::AlignRight | Qt::AlignVCenter, cpuText());
    p.setPen(Palette::textSecondary());
    p.drawText(cells[2], Qt::AlignRight | Qt::AlignVCenter, memoryText());
    paintBottomHairline(p, rect());
}
