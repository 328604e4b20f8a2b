#pragma once
// Cumulative bytes read and written by each block-storage device.
#include <cstdint>
#include <optional>
#include <vector>

struct BlockStorageCounters {
    std::optional<uint64_t> bytesRead;
    std::optional<uint64_t> bytesWritten;
};

class BlockStorageStatsReader {
public:
    virtual ~BlockStorageStatsReader() = default;
    // Fills `out` with one entry per device (reusing its storage); false when the devices
    // cannot be listed.
    virtual bool readDeviceCounters(std::vector<BlockStorageCounters>& out) = 0;
};
