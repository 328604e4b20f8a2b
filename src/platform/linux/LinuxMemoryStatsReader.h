/*
 * Keeps one ProcFile for repeated readings and passes its text to a static parser that needs no
 * file.
 */
#pragma once
// Memory use from <root>/proc/meminfo.
#include "platform/MemoryStatsReader.h"
#include "platform/linux/ProcFile.h"

#include <string>

class LinuxMemoryStatsReader : public MemoryStatsReader {
public:
    explicit LinuxMemoryStatsReader(const std::string& root = "/");
    std::optional<MemoryStats> readMemoryStats() override;
    // 0 when readMemoryStats() gives nothing.
    uint64_t physicalMemory() override;

    static std::optional<MemoryStats> parse(std::string_view meminfo);

private:
    ProcFile file_;
};
