#pragma once
// Processes from <root>/proc/<pid>/{stat,status,comm}. Stateless after construction, so one
// reader can serve walks on any thread.
#include "platform/ProcessInfoReader.h"

#include <string>

class LinuxProcessInfoReader : public ProcessInfoReader {
public:
    explicit LinuxProcessInfoReader(const std::string& root = "/");
    std::vector<int32_t> listAllPIDs() override;
    std::optional<ProcessResourceUsage> resourceUsage(int32_t pid) override;
    std::optional<QString> processName(int32_t pid) override;

    // Parses /proc/<pid>/stat: the CPU ticks (utime + stime), or absent for a kernel thread or
    // a malformed line.
    static std::optional<uint64_t> parseStatTicks(std::string_view stat);
    // RssAnon + VmSwap of /proc/<pid>/status, in bytes (0 for fields that are missing).
    static uint64_t parseFootprint(std::string_view status);

private:
    std::string proc_;
    uint64_t nsPerTick_;
};
