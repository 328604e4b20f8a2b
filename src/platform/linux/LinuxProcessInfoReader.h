#pragma once
// Processes from <root>/proc/<pid>/stat and status. Safe to use from any thread. The name is
// the stat line's command field, which holds the same unescaped text as /proc/<pid>/comm, so a
// process costs two file reads.
#include "platform/ProcessInfoReader.h"

#include <QMutex>

#include <string>
#include <unordered_map>

class LinuxProcessInfoReader : public ProcessInfoReader {
public:
    explicit LinuxProcessInfoReader(const std::string& root = "/");
    std::vector<int32_t> listAllPIDs() override;
    std::optional<ProcessReading> readProcess(int32_t pid) override;

    // Parses /proc/<pid>/stat: the CPU ticks (utime + stime), or absent for a kernel thread or
    // a malformed line.
    static std::optional<uint64_t> parseStatTicks(std::string_view stat);
    static bool isKernelThread(std::string_view stat);
    // The command name between the first '(' and the last ')'.
    static std::optional<QString> parseStatName(std::string_view stat);
    // RssAnon + VmSwap of /proc/<pid>/status, in bytes (0 for fields that are missing).
    static uint64_t parseFootprint(std::string_view status);

private:
    std::string proc_;
    uint64_t nsPerTick_;
    // Kernel threads seen so far, by pid and the inode number of their /proc entry. A /proc
    // entry gets a new inode when its process is gone, so a reused pid is read again; a kernel
    // thread is never listed again, which spares most of a walk's file reads.
    QMutex mutex_;
    std::unordered_map<int32_t, uint64_t> listedInodes_;
    std::unordered_map<int32_t, uint64_t> kernelThreads_;
};
