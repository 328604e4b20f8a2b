#pragma once
// The startup volume's capacity through statvfs(2) on its mount point.
#include "platform/VolumeCapacityReader.h"

#include <string>

struct statvfs;

class StatvfsVolumeCapacityReader : public VolumeCapacityReader {
public:
    explicit StatvfsVolumeCapacityReader(std::string mountPoint = "/");
    std::optional<VolumeCapacity> startupVolumeCapacity() override;

    // The figures df shows: the file system's size, the blocks in use and the space a user can
    // fill; root's reserve is neither used nor free.
    static VolumeCapacity dfCapacity(const struct statvfs& st);

private:
    std::string mountPoint_;
};
