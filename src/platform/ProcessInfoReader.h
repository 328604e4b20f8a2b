#pragma once
// The running processes with their CPU time, memory footprint and name. Used off the main
// thread: implementations keep no state that a walk changes.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct ProcessResourceUsage {
    uint64_t cpuTimeNs = 0;         // user + system CPU time
    uint64_t physFootprintBytes = 0;
};

class ProcessInfoReader {
public:
    virtual ~ProcessInfoReader() = default;
    virtual std::vector<int32_t> listAllPIDs() = 0;
    // Absent for a process that is gone, unreadable or not a user process.
    virtual std::optional<ProcessResourceUsage> resourceUsage(int32_t pid) = 0;
    // Absent or empty when the name cannot be read.
    virtual std::optional<QString> processName(int32_t pid) = 0;
};
