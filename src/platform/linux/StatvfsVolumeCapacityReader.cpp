#include "platform/linux/StatvfsVolumeCapacityReader.h"

#include <sys/statvfs.h>

StatvfsVolumeCapacityReader::StatvfsVolumeCapacityReader(std::string mountPoint)
    : mountPoint_(std::move(mountPoint)) {}

std::optional<VolumeCapacity> StatvfsVolumeCapacityReader::startupVolumeCapacity() {
    struct statvfs st {};
    if (::statvfs(mountPoint_.c_str(), &st) != 0) return std::nullopt;
    // total = f_blocks x f_frsize; free = f_bavail x f_frsize (what ordinary users may still
    // write, as the blocks reserved for root are not free to them).
    VolumeCapacity c;
    c.totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    c.freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return c;
}
