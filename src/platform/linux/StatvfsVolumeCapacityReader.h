#pragma once
// The startup volume's capacity through statvfs(2) on its mount point.
#include "platform/VolumeCapacityReader.h"

#include <string>

struct statvfs;

class StatvfsVolumeCapacityReader : public VolumeCapacityReader {
public:
    explicit StatvfsVolumeCapacityReader(std::string mountPoint = "/");
    std::optional<VolumeCapacity> startupVolumeCapacity() override;

    // The space a user can fill, as df counts it: root's reserve is neither used nor free.
    static VolumeCapacity userCapacity(const struct statvfs& st);

private:
    std::string mountPoint_;
};
