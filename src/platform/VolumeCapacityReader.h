#pragma once
// Size, used and free space of the startup volume (the file system mounted at "/").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

struct VolumeCapacity {
    uint64_t totalBytes = 0;  // the file system's size
    uint64_t freeBytes = 0;   // available to ordinary users
    // Space in use; absent: total − free. A reserve for root counts as neither used nor free.
    std::optional<uint64_t> usedBytes;
};

class VolumeCapacityReader {
public:
    virtual ~VolumeCapacityReader() = default;
    virtual std::optional<VolumeCapacity> startupVolumeCapacity() = 0;
};

// The used share in percent as df gives it: of the space users can have (used + free), rounded
// up to a whole percent, so that no volume shows emptier than it is.
inline double usedSharePercent(double used, double free) {
    const double room = used + free;
    if (!(room > 0)) return 0;
    return std::clamp(std::ceil(used * 100 / room), 0.0, 100.0);
}
