#include "platform/linux/StatvfsVolumeCapacityReader.h"

#include <sys/statvfs.h>

StatvfsVolumeCapacityReader::StatvfsVolumeCapacityReader(std::string mountPoint)
    : mountPoint_(std::move(mountPoint)) {}

std::optional<VolumeCapacity> StatvfsVolumeCapacityReader::startupVolumeCapacity() {
    struct statvfs st {};
    if (::statvfs(mountPoint_.c_str(), &st) != 0) return std::nullopt;
    return userCapacity(st);
}

VolumeCapacity StatvfsVolumeCapacityReader::userCapacity(const struct statvfs& st) {
    // total = used + available = (f_blocks - f_bfree + f_bavail) x f_frsize and
    // free = f_bavail x f_frsize, so that used and its share equal df's "Used" and "Use%".
    // Counting f_blocks as the total would show the blocks reserved for root as used.
    const uint64_t used = st.f_blocks >= st.f_bfree ? st.f_blocks - st.f_bfree : 0;
    VolumeCapacity c;
    c.totalBytes = (used + static_cast<uint64_t>(st.f_bavail)) * st.f_frsize;
    c.freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return c;
}
