/*
 * Builds the rows of the CPU and memory process tables and translates their sort fields to and
 * from display text. Both sortedProcesses() overloads choose a comparison for the field and hand
 * it to the shared sortRows(), which works on a copy and leaves the caller's list as it was. The
 * text lookups go through rawValue(), so the strings are spelled in one place for both directions.
 */
#include "monitors/ProcessSorting.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {
QCollator nameCollator() {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare one by one, so "job10" comes before "job2".
    c.setNumericMode(false);
    return c;
}

template <class Row, class Less>
QList<Row> sortRows(const QList<Row>& rows, Less less, bool descending, qsizetype limit) {
    QList<Row> out = rows;
    std::stable_sort(out.begin(), out.end(), less);
    // Reversing before the cut keeps the largest rows. With A = 5, B = 5 and C = 7, ascending
    // gives A, B, C and descending gives C, B, A; a limit of 2 then leaves C, B.
    if (descending) std::reverse(out.begin(), out.end());
    if (limit < 0) limit = 0;
    if (out.size() > limit) out.resize(limit);
    return out;
}
}  // namespace

QString rawValue(ProcessSortField field) {
    switch (field) {
        case ProcessSortField::cpu:
            return QStringLiteral("CPU usage");
        case ProcessSortField::memory:
            return QStringLiteral("Memory");
        case ProcessSortField::name:
            return QStringLiteral("Name");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

QString rawValue(MemorySortField field) {
    switch (field) {
        case MemorySortField::memory:
            return QStringLiteral("Memory");
        case MemorySortField::name:
            return QStringLiteral("Name");
    }
    return {};
}

std::optional<ProcessSortField> processSortFieldFromRaw(const QString& text) {
    // The match is case sensitive: "Memory" gives the memory field, "memory" gives nullopt.
    for (ProcessSortField f : allProcessSortFields)
        if (rawValue(f) == text) return f;
    return std::nullopt;
}

std::optional<MemorySortField> memorySortFieldFromRaw(const QString& text) {
    for (MemorySortField f : allMemorySortFields)
        if (rawValue(f) == text) return f;
    return std::nullopt;
}

QList<ProcessCPUUsage> sortedProcesses(const QList<ProcessCPUUsage>& processes,
                                       ProcessSortField field, bool descending, int rowLimit) {
    switch (field) {
        case ProcessSortField::cpu:
            return sortRows(
                processes,
                [](const ProcessCPUUsage& a, const ProcessCPUUsage& b) {
                    return a.cpuPercent < b.cpuPercent;
                },
                descending, rowLimit);
        case ProcessSortField::memory:
            return sortRows(
                processes,
                [](const ProcessCPUUsage& a, const ProcessCPUUsage& b) {
                    return a.memoryBytes < b.memoryBytes;
                },
                descending, rowLimit);
        case ProcessSortField::name: {
            // Built once per sort, not once per comparison. The lambda holds it by reference,
            // which works because sortRows() finishes before the collator goes out of scope.
            const QCollator collator = nameCollator();
            return sortRows(
                processes,
                [&](const ProcessCPUUsage& a, const ProcessCPUUsage& b) {
                    return collator.compare(a.name, b.name) < 0;
                },
                descending, rowLimit);
        }
    }
    return {};
}

QList<ProcessMemoryUsage> sortedProcesses(const QList<ProcessMemoryUsage>& processes,
                                          MemorySortField field, bool descending) {
    if (field == MemorySortField::memory)
        return sortRows(
            processes,
            [](const ProcessMemoryUsage& a, const ProcessMemoryUsage& b) {
                return a.memoryBytes < b.memoryBytes;
            },
            descending, memoryTableRowLimit);
    const QCollator collator = nameCollator();
    return sortRows(
        processes,
        [&](const ProcessMemoryUsage& a, const ProcessMemoryUsage& b) {
            return collator.compare(a.name, b.name) < 0;
        },
        descending, memoryTableRowLimit);
}
