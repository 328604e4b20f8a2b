#pragma once
// Machine-wide physical memory use.
#include <cstdint>
#include <optional>

struct MemoryStats {
    uint64_t activeBytes = 0;
    uint64_t wiredBytes = 0;       // the rest of what is in use: mostly the kernel's own
    uint64_t compressedBytes = 0;  // memory held by the compressed page store
    uint64_t physicalBytes = 0;
};

class MemoryStatsReader {
public:
    virtual ~MemoryStatsReader() = default;
    // Absent when the statistics cannot be read.
    virtual std::optional<MemoryStats> readMemoryStats() = 0;
    // The installed physical memory in bytes; 0 when unknown.
    virtual uint64_t physicalMemory() = 0;
};
