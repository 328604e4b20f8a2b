#pragma once
// Sort fields and orders of the CPU and memory process tables.
#include "monitors/CPUMonitor.h"
#include "monitors/MemoryMonitor.h"

#include <QString>

#include <array>
#include <optional>

enum class ProcessSortField { cpu, memory, name };
enum class MemorySortField { memory, name };

inline constexpr std::array<ProcessSortField, 3> allProcessSortFields = {
    ProcessSortField::cpu, ProcessSortField::memory, ProcessSortField::name};
inline constexpr std::array<MemorySortField, 2> allMemorySortFields = {MemorySortField::memory,
                                                                       MemorySortField::name};

// "CPU usage", "Memory", "Name".
QString rawValue(ProcessSortField field);
// "Memory", "Name".
QString rawValue(MemorySortField field);
// The field whose raw value equals `text` exactly.
std::optional<ProcessSortField> processSortFieldFromRaw(const QString& text);
std::optional<MemorySortField> memorySortFieldFromRaw(const QString& text);

// The CPU table's rows: a stable ascending sort by the field (names by the user's locale,
// ignoring case), the whole list reversed when descending (ties too), then at most
// `rowLimit` rows (a negative limit counts as 0).
QList<ProcessCPUUsage> sortedProcesses(const QList<ProcessCPUUsage>& processes,
                                       ProcessSortField field, bool descending, int rowLimit);

// The memory table's rows, by the same rules, at most 50.
QList<ProcessMemoryUsage> sortedProcesses(const QList<ProcessMemoryUsage>& processes,
                                          MemorySortField field, bool descending);
inline constexpr int memoryTableRowLimit = 50;
