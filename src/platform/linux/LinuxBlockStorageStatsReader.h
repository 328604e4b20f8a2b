#pragma once
// Whole physical disks' byte counters from <root>/proc/diskstats. A disk is an entry of
// <root>/sys/block with a "device" link; partitions, loop, zram and device-mapper entries are
// left out, so no byte is counted twice.
#include "platform/BlockStorageStatsReader.h"
#include "platform/linux/ProcFile.h"

#include <string>
#include <unordered_map>

class LinuxBlockStorageStatsReader : public BlockStorageStatsReader {
public:
    explicit LinuxBlockStorageStatsReader(const std::string& root = "/");
    bool readDeviceCounters(std::vector<BlockStorageCounters>& out) override;

private:
    bool isPhysicalDisk(std::string_view name);

    std::string sysBlock_;
    ProcFile diskstats_;
    // Whether a name is a physical disk, learnt once per name.
    std::unordered_map<std::string, bool> known_;
};
