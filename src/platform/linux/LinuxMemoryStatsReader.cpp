#include "platform/linux/LinuxMemoryStatsReader.h"

LinuxMemoryStatsReader::LinuxMemoryStatsReader(const std::string& root)
    : file_(procfs::underRoot(root, "/proc/meminfo")) {}

std::optional<MemoryStats> LinuxMemoryStatsReader::readMemoryStats() {
    const auto text = file_.read();
    if (!text) return std::nullopt;
    return parse(*text);
}

uint64_t LinuxMemoryStatsReader::physicalMemory() {
    const auto stats = readMemoryStats();
    return stats ? stats->physicalBytes : 0;
}

std::optional<MemoryStats> LinuxMemoryStatsReader::parse(std::string_view meminfo) {
    // The figures, all "kB" (KiB) in meminfo:
    //   physical   = MemTotal
    //   active     = Active(anon) + Inactive(anon): the swap-backed pages in use (process
    //                memory, tmpfs and shared memory). Not "Active": current kernels put new
    //                anonymous pages on the inactive list, so "Active" is mostly page cache and
    //                a process holding gigabytes would barely show.
    //   compressed = Zswap (the compressed store's own size; 0 without zswap)
    //   wired      = what is left of MemTotal - MemAvailable after active and compressed, never
    //                below 0: the kernel's own memory, much of which no meminfo field itemises
    //                (summing Unevictable, SUnreclaim, KernelStack and the page tables left
    //                used at half of what free(1) shows).
    // So active + wired + compressed is MemTotal - MemAvailable, what free(1) and the desktops'
    // own monitors call used, and the three parts add up to it.
    const auto total = procfs::keyedValue(meminfo, "MemTotal");
    const auto available = procfs::keyedValue(meminfo, "MemAvailable");
    const auto activeAnon = procfs::keyedValue(meminfo, "Active(anon)");
    const auto inactiveAnon = procfs::keyedValue(meminfo, "Inactive(anon)");
    if (!total || !available || !activeAnon || !inactiveAnon) return std::nullopt;
    const uint64_t used = *total > *available ? *total - *available : 0;
    const uint64_t active = *activeAnon + *inactiveAnon;
    const uint64_t compressed = procfs::keyedValue(meminfo, "Zswap").value_or(0);
    MemoryStats s;
    s.physicalBytes = *total * 1024;
    s.activeBytes = active * 1024;
    s.compressedBytes = compressed * 1024;
    s.wiredBytes = used > active + compressed ? (used - active - compressed) * 1024 : 0;
    return s;
}
