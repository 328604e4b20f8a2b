#pragma once
// The running processes with their CPU time, memory footprint and name. Walks run off the main
// thread; implementations are safe to use from any thread.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct ProcessReading {
    uint64_t cpuTimeNs = 0;           // user + system CPU time
    uint64_t physFootprintBytes = 0;  // resident anonymous memory; swap is added for shown rows
    std::optional<QString> name;      // absent or empty when it cannot be read
};

class ProcessInfoReader {
public:
    virtual ~ProcessInfoReader() = default;
    virtual std::vector<int32_t> listAllPIDs() = 0;
    // Absent for a process that is gone, unreadable or not a user process.
    virtual std::optional<ProcessReading> readProcess(int32_t pid) = 0;
    // The swapped-out bytes of each of `pids`, in the same order, to add to their footprints.
    // Asked only for the rows on screen, since it costs a further file read per process.
    virtual std::vector<uint64_t> readSwappedBytes(const std::vector<int32_t>& pids) {
        return std::vector<uint64_t>(pids.size(), 0);
    }
};
