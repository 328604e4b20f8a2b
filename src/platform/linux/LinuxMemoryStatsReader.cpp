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
    //   wired      = Unevictable + SUnreclaim + KernelStack + PageTables + SecPageTables
    //                (pages that cannot be reclaimed or paged out; a missing field counts 0)
    //   compressed = Zswap (the compressed store's own size; 0 without zswap)
    // Their sum stays close to MemTotal - MemAvailable, what free(1) calls used.
    const auto total = procfs::keyedValue(meminfo, "MemTotal");
    const auto activeAnon = procfs::keyedValue(meminfo, "Active(anon)");
    const auto inactiveAnon = procfs::keyedValue(meminfo, "Inactive(anon)");
    if (!total || !activeAnon || !inactiveAnon) return std::nullopt;
    auto field = [&](std::string_view key) { return procfs::keyedValue(meminfo, key).value_or(0); };
    MemoryStats s;
    s.physicalBytes = *total * 1024;
    s.activeBytes = (*activeAnon + *inactiveAnon) * 1024;
    s.wiredBytes = (field("Unevictable") + field("SUnreclaim") + field("KernelStack") +
                    field("PageTables") + field("SecPageTables")) *
                   1024;
    s.compressedBytes = field("Zswap") * 1024;
    return s;
}
