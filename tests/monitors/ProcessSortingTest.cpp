/*
 * Checks how the process tables are ordered and cut, and how a stored text is turned back into a
 * sort field. Small helpers build rows from the few values that matter and reduce a sorted list to
 * pids or names, so that an expected order can be written as a plain list. Input lists are
 * deliberately unsorted and contain ties, because the order among equal rows is part of what is
 * fixed here.
 */
#include "monitors/ProcessSorting.h"

#include <gtest/gtest.h>

namespace {
// The pid also serves as the row's id.
ProcessCPUUsage cpuRow(int32_t pid, const char* name, double cpu, uint64_t mem) {
    return ProcessCPUUsage{pid, pid, QString::fromUtf8(name), cpu, mem};
}
ProcessMemoryUsage memRow(const char* name, uint64_t bytes) {
    // The name also serves as the row's id; the share of 0 and the count of 1 play no part in
    // sorting.
    return ProcessMemoryUsage{QString::fromUtf8(name), QString::fromUtf8(name), bytes, 0, 1};
}
template <class Row>
std::vector<int32_t> pids(const QList<Row>& rows) {
    std::vector<int32_t> out;
    for (const auto& r : rows) out.push_back(r.pid);
    return out;
}
std::vector<std::string> names(const QList<ProcessMemoryUsage>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name.toStdString());
    return out;
}
}  // namespace

TEST(ProcessSorting, RawValuesBuildTheirCasesExactly) {
    EXPECT_EQ(processSortFieldFromRaw(QStringLiteral("CPU usage")), ProcessSortField::cpu);
    EXPECT_EQ(processSortFieldFromRaw(QStringLiteral("Memory")), ProcessSortField::memory);
    EXPECT_EQ(processSortFieldFromRaw(QStringLiteral("Name")), ProcessSortField::name);
    // The match is exact, case included, and gives no value otherwise. "CPU" is what the sort
    // button shows, not the raw text, so it is refused too.
    EXPECT_FALSE(processSortFieldFromRaw(QStringLiteral("cpu usage")));
    EXPECT_FALSE(processSortFieldFromRaw(QStringLiteral("CPU")));
    EXPECT_EQ(memorySortFieldFromRaw(QStringLiteral("Memory")), MemorySortField::memory);
    EXPECT_EQ(memorySortFieldFromRaw(QStringLiteral("Name")), MemorySortField::name);
    EXPECT_FALSE(memorySortFieldFromRaw(QStringLiteral("name")));
}

TEST(ProcessSorting, CPUTableOrders) {
    const QList<ProcessCPUUsage> list = {cpuRow(1, "gamma", 0.0, 300), cpuRow(2, "Beta", 12.5, 100),
                                         cpuRow(3, "alpha", 0.0, 200),
                                         cpuRow(4, "beta", 150.0, 100), cpuRow(5, "idle", 0.0, 50)};
    struct Case {
        ProcessSortField field;
        bool descending;
        int limit;
        std::vector<int32_t> expected;
    };
    // Descending is the exact reverse of ascending, ties included: by memory, 2 and 4 both hold
    // 100 and come as 2, 4 one way and 4, 2 the other. The limit cuts after sorting, so a limit of
    // 2 keeps the busiest two, and zero or a negative limit gives an empty list.
    const Case cases[] = {
        // Idle ties keep the monitor's order ascending and reverse it descending.
        {ProcessSortField::cpu, false, 50, {1, 3, 5, 2, 4}},
        {ProcessSortField::cpu, true, 50, {4, 2, 5, 3, 1}},
        {ProcessSortField::cpu, true, 2, {4, 2}},
        {ProcessSortField::cpu, true, 0, {}},
        {ProcessSortField::cpu, true, -3, {}},
        {ProcessSortField::memory, false, 50, {5, 2, 4, 3, 1}},
        {ProcessSortField::memory, true, 50, {1, 3, 4, 2, 5}},
        // Case is ignored; Beta and beta are a tie.
        {ProcessSortField::name, false, 50, {3, 2, 4, 1, 5}},
        {ProcessSortField::name, true, 50, {5, 1, 4, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pids(sortedProcesses(list, c.field, c.descending, c.limit)), c.expected)
            << rawValue(c.field).toStdString() << " desc " << c.descending << " limit " << c.limit;
}

TEST(ProcessSorting, MemoryTableOrdersAndKeepsAtMost50) {
    const QList<ProcessMemoryUsage> list = {memRow("gamma", 10), memRow("Safari", 30),
                                            memRow("alpha", 10), memRow("safari", 5),
                                            memRow("Beta", 20)};
    // gamma and alpha tie at 10 and stay in list order, not alphabetical order; the descending
    // case turns them round.
    EXPECT_EQ(names(sortedProcesses(list, MemorySortField::memory, false)),
              (std::vector<std::string>{"safari", "gamma", "alpha", "Beta", "Safari"}));
    EXPECT_EQ(names(sortedProcesses(list, MemorySortField::memory, true)),
              (std::vector<std::string>{"Safari", "Beta", "alpha", "gamma", "safari"}));
    // Safari and safari are equal once case is ignored, so the one listed first leads.
    EXPECT_EQ(names(sortedProcesses(list, MemorySortField::name, false)),
              (std::vector<std::string>{"alpha", "Beta", "gamma", "Safari", "safari"}));
    EXPECT_EQ(names(sortedProcesses(list, MemorySortField::name, true)),
              (std::vector<std::string>{"safari", "Safari", "gamma", "Beta", "alpha"}));

    QList<ProcessMemoryUsage> many;
    // The sizes run from 100 to 150 in ascending order. Cutting before sorting would keep 100 to
    // 149 and lose the largest row.
    for (int i = 0; i < 51; ++i) many.append(memRow("p", static_cast<uint64_t>(100 + i)));
    const auto top = sortedProcesses(many, MemorySortField::memory, true);
    ASSERT_EQ(top.size(), 50);
    EXPECT_EQ(top.first().memoryBytes, 150u);
    EXPECT_EQ(top.last().memoryBytes, 101u);  // the smallest is the one left out
}
