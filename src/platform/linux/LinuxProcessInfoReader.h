#pragma once
// Processes from <root>/proc/<pid>/stat and statm (status only for the swap of shown rows),
// resident sizes from comm and statm. Safe to use from any thread. The name is the
// stat line's command field, which holds the same unescaped text as /proc/<pid>/comm.
//
// Each process's files are opened once and read again from their start on every walk (procfs
// regenerates them on each read): a read of an open file costs a fraction of open, read and
// close. A file whose process is gone fails to read and is closed; the entries of processes
// no longer listed are closed after each listing. The open files stay within a share of the
// descriptor limit; processes beyond it are read with an open per read.
#include "platform/ProcessInfoReader.h"
#include "platform/ResidentSizeLister.h"

#include <QMutex>

#include <string>
#include <unordered_map>

class LinuxProcessInfoReader : public ProcessInfoReader, public ResidentSizeLister {
public:
    explicit LinuxProcessInfoReader(const std::string& root = "/");
    ~LinuxProcessInfoReader() override;
    LinuxProcessInfoReader(const LinuxProcessInfoReader&) = delete;
    LinuxProcessInfoReader& operator=(const LinuxProcessInfoReader&) = delete;

    std::vector<int32_t> listAllPIDs() override;
    std::optional<ProcessReading> readProcess(int32_t pid) override;
    bool listResidentSizes(std::vector<ResidentSize>& out) override;
    // VmSwap of /proc/<pid>/status, read only while some swap is in use.
    std::vector<uint64_t> readSwappedBytes(const std::vector<int32_t>& pids) override;

    // Parses /proc/<pid>/stat: the CPU ticks (utime + stime), or absent for a kernel thread or
    // a malformed line.
    static std::optional<uint64_t> parseStatTicks(std::string_view stat);
    static bool isKernelThread(std::string_view stat);
    // The command name between the first '(' and the last ')'.
    static std::optional<QString> parseStatName(std::string_view stat);
    // Resident minus shared pages of /proc/<pid>/statm: the process's own anonymous pages.
    static std::optional<uint64_t> parseStatmAnonPages(std::string_view statm);
    // The resident pages of /proc/<pid>/statm. (The rss field of stat is a cheaper estimate
    // that can lag by hundreds of pages; statm and ps give the exact count.)
    static std::optional<uint64_t> parseStatmResidentPages(std::string_view statm);

private:
    struct Files {
        int stat = -1;
        int statm = -1;
        int comm = -1;
        uint64_t listing = 0;  // the last listing that saw the process
    };
    enum class Kind { Stat, Statm, Comm };
    // Reads one of a process's files into `buffer`; absent when the process is gone. Called
    // with the mutex held.
    std::optional<std::string_view> readFile(int32_t pid, Kind kind, char* buffer, size_t capacity);
    // Marks a listed process and, once a listing is complete, closes what it did not list.
    void markListed(int32_t pid);
    void closeUnlisted();
    void closeFiles(Files& files);

    std::string proc_;
    int procFd_ = -1;
    uint64_t nsPerTick_;
    uint64_t pageSize_;
    size_t budget_;

    QMutex mutex_;
    std::unordered_map<int32_t, Files> files_;
    size_t openFiles_ = 0;
    uint64_t listing_ = 0;
    // Kernel threads seen so far, by pid and the inode number of their /proc entry. A /proc
    // entry gets a new inode when its process is gone, so a reused pid is read again; a kernel
    // thread is never listed again for the CPU walk, which spares most of its file reads.
    std::unordered_map<int32_t, uint64_t> listedInodes_;
    std::unordered_map<int32_t, uint64_t> kernelThreads_;
};
