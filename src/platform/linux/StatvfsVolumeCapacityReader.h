#pragma once
// The startup volume's capacity through statvfs(2) on its mount point.
#include "platform/VolumeCapacityReader.h"

#include <string>

class StatvfsVolumeCapacityReader : public VolumeCapacityReader {
public:
    explicit StatvfsVolumeCapacityReader(std::string mountPoint = "/");
    std::optional<VolumeCapacity> startupVolumeCapacity() override;

private:
    std::string mountPoint_;
};
