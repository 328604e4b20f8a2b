#pragma once
// Size and free space of the startup volume (the file system mounted at "/").
#include <cstdint>
#include <optional>

struct VolumeCapacity {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // available to ordinary users
};

class VolumeCapacityReader {
public:
    virtual ~VolumeCapacityReader() = default;
    virtual std::optional<VolumeCapacity> startupVolumeCapacity() = 0;
};
