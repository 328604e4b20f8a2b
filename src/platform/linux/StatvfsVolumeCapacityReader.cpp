#include "platform/linux/StatvfsVolumeCapacityReader.h"

#include <sys/statvfs.h>

StatvfsVolumeCapacityReader::StatvfsVolumeCapacityReader(std::string mountPoint)
    : mountPoint_(std::move(mountPoint)) {}

std::optional<VolumeCapacity> StatvfsVolumeCapacityReader::startupVolumeCapacity() {
    struct statvfs st {};
    if (::statvfs(mountPoint_.c_str(), &st) != 0) return std::nullopt;
    return dfCapacity(st);
}

VolumeCapacity StatvfsVolumeCapacityReader::dfCapacity(const struct statvfs& st) {
    const uint64_t size = st.f_frsize;
    VolumeCapacity c;
    c.totalBytes = static_cast<uint64_t>(st.f_blocks) * size;
    c.freeBytes = static_cast<uint64_t>(st.f_bavail) * size;
    c.usedBytes = (st.f_blocks >= st.f_bfree ? st.f_blocks - st.f_bfree : 0) * size;
    return c;
}
