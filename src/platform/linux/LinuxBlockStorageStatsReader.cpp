/*
 * Reads the kernel's table of block devices and gives the bytes read and written since boot for
 * each physical disk. readDeviceCounters() parses one line per device and asks isPhysicalDisk()
 * whether to keep it, which looks in sysfs once per name and remembers the answer.
 */
#include "platform/linux/LinuxBlockStorageStatsReader.h"

#include <sys/stat.h>

LinuxBlockStorageStatsReader::LinuxBlockStorageStatsReader(const std::string& root)
    : sysBlock_(procfs::underRoot(root, "/sys/block/")),
      diskstats_(procfs::underRoot(root, "/proc/diskstats")) {}

bool LinuxBlockStorageStatsReader::isPhysicalDisk(std::string_view name) {
    std::string key(name);
    const auto it = known_.find(key);
    if (it != known_.end()) return it->second;
    struct stat st {};
    const std::string link = sysBlock_ + key + "/device";
    // The slash test runs first, so a name that would lead to another folder is never looked up.
    // lstat is enough, as only the link's existence matters, not its target.
    const bool disk = key.find('/') == std::string::npos && ::lstat(link.c_str(), &st) == 0;
    known_.emplace(std::move(key), disk);
    return disk;
}

// `out` is emptied first, so a failed read leaves it empty. Malformed or short lines are skipped
// and do not fail the reading.
bool LinuxBlockStorageStatsReader::readDeviceCounters(std::vector<BlockStorageCounters>& out) {
    out.clear();
    const auto text = diskstats_.read();
    if (!text) return false;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string_view::npos) end = text->size();
        std::string_view line = text->substr(pos, end - pos);
        pos = end + 1;
        // "major minor name reads merged sectorsRead msRead writes merged sectorsWritten ..."
        uint64_t major = 0, minor = 0;
        if (!procfs::parseU64(line, major) || !procfs::parseU64(line, minor)) continue;
        size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        const std::string_view name = line.substr(i, j - i);
        line.remove_prefix(j);
        if (name.empty() || !isPhysicalDisk(name)) continue;
        uint64_t f[7] = {};
        int parsed = 0;
        while (parsed < 7 && procfs::parseU64(line, f[parsed])) ++parsed;
        if (parsed < 7) continue;
        // Sectors here are always 512 bytes, whatever the device's own sector size.
        BlockStorageCounters c;
        // With "8 0 sda 100 5 2048 30 50 2 4096", f[2] is 2048 and f[6] is 4096: 1048576 bytes
        // read and 2097152 written.
        c.bytesRead = f[2] * 512;
        c.bytesWritten = f[6] * 512;
        out.push_back(c);
    }
    return true;
}
