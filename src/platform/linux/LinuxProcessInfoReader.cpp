/*
 * Reads CPU time, memory, names and swap of processes from procfs, keeping descriptors open
 * between walks. listAllPIDs() starts a new listing and records inode numbers, and readProcess()
 * uses those to remember kernel threads, which the next listing then leaves out. File reads for
 * both walks go through readFile(), which stamps the process's entry with the current listing
 * number; closeUnlisted() drops entries with an older stamp. The mutex covers the maps, the
 * listing number and the count of open files. The parse functions are static and work on text
 * alone.
 */
#include "platform/linux/LinuxProcessInfoReader.h"

#include "platform/linux/ProcFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <limits>

namespace {
constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD in the stat flags field
constexpr size_t kStatFieldCount = 12;              // fields 4 (ppid) to 15 (stime)

// Stops at the largest value instead of wrapping. With a = 4096 the quotient is 2^52 - 1, so b =
// 2^52 already gives the maximum; the test for zero keeps the division valid.
uint64_t saturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// A quarter of the descriptor limit, leaving the rest to the program's own files and sockets.
size_t fileBudget() {
    // The budget counts files, not processes, and a process can hold three. A limit of 1024 gives
    // 256; an unlimited or unreadable limit gives 1024.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return static_cast<size_t>(limit.rlim_cur / 4);
}

std::optional<int32_t> parsePid(const char* name) {
    // Only a positive number without a leading zero or sign names a process.
    if (*name < '1' || *name > '9') return std::nullopt;
    // from_chars stops at the first character that is not a digit, so "12ab" ends short of `last`
    // and is refused; a number above 2147483647 comes back as an error.
    const char* last = name + std::strlen(name);
    int32_t pid = 0;
    const auto [end, error] = std::from_chars(name, last, pid);
    if (error != std::errc() || end != last) return std::nullopt;
    return pid;
}

// Reads from offset 0 in one call: procfs hands a small file over whole in the first read.
ssize_t readFromStart(int fd, char* buffer, size_t capacity) {
    // pread leaves the descriptor's offset alone, so a kept file can be read again without
    // seeking. A signal that interrupts the read only repeats it.
    ssize_t used;
    do {
        used = ::pread(fd, buffer, capacity, 0);
    } while (used < 0 && errno == EINTR);
    return used;
}

// Fields 4 to 15 of a stat line (ppid ... stime), counted after the ')' that ends the name,
// which may itself hold spaces and parentheses. tpgid may be -1 and reads as 1; it is unused.
bool statFields(std::string_view stat, uint64_t (&fields)[kStatFieldCount]) {
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return false;
    std::string_view rest = stat.substr(close + 1);
    size_t i = 0;  // skip " state" (one word)
    while (i < rest.size() && rest[i] == ' ') ++i;
    while (i < rest.size() && rest[i] != ' ') ++i;
    rest.remove_prefix(i);
    for (uint64_t& f : fields) {
        size_t j = 0;
        while (j < rest.size() && rest[j] == ' ') ++j;
        rest.remove_prefix(j < rest.size() && rest[j] == '-' ? j + 1 : j);
        // On failure the earlier elements are already written, so the array is to be used only
        // when this returns true.
        if (!procfs::parseU64(rest, f)) return false;
    }
    return true;
}

// Field n of the stat line (n from 4) in the array above.
constexpr size_t field(size_t n) { return n - 4; }

// Taking the first '(' and the last ')' keeps parentheses inside the name: "7 (a (b)) S" gives "a
// (b)". Empty or reversed parentheses give an empty view. The result points into `stat` and lives
// no longer than its buffer.
std::string_view statName(std::string_view stat) {
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return {};
    std::string_view name = stat.substr(open + 1, close - open - 1);
    const size_t zero = name.find('\0');
    if (zero != std::string_view::npos) name = name.substr(0, zero);
    return name;
}
}  // namespace

LinuxProcessInfoReader::LinuxProcessInfoReader(const std::string& root)
    : proc_(procfs::underRoot(root, "/proc")), budget_(fileBudget()) {
    // Kept open so that per-process paths can be opened relative to it. If this fails, procFd_
    // stays -1 and the read functions return nothing or zeros.
    procFd_ = ::open(proc_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long hz = ::sysconf(_SC_CLK_TCK);
    // At 100 ticks per second one tick is 10000000 ns, which is also the value used when the rate
    // is unknown.
    nsPerTick_ = hz > 0 ? 1000000000ull / static_cast<uint64_t>(hz) : 10000000ull;
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? static_cast<uint64_t>(page) : 4096;
}

LinuxProcessInfoReader::~LinuxProcessInfoReader() {
    for (auto& [pid, files] : files_) closeFiles(files);
    if (procFd_ >= 0) ::close(procFd_);
}

void LinuxProcessInfoReader::closeFiles(Files& files) {
    // Each close lowers openFiles_, which must match the descriptors held or the budget check in
    // readFile() drifts. Setting -1 makes a second call do nothing.
    for (int* fd : {&files.stat, &files.statm, &files.comm}) {
        if (*fd < 0) continue;
        ::close(*fd);
        *fd = -1;
        --openFiles_;
    }
}

void LinuxProcessInfoReader::markListed(int32_t pid) {
    // Looks up without inserting, so a process whose files were never read gets no entry from
    // being listed.
    const auto it = files_.find(pid);
    if (it != files_.end()) it->second.listing = listing_;
}

// Call only after the whole directory has been walked: entries not yet stamped with the current
// listing number would otherwise lose their files while their process is still running.
void LinuxProcessInfoReader::closeUnlisted() {
    for (auto it = files_.begin(); it != files_.end();) {
        if (it->second.listing == listing_) {
            ++it;
            continue;
        }
        closeFiles(it->second);
        it = files_.erase(it);
    }
}

std::optional<std::string_view> LinuxProcessInfoReader::readFile(int32_t pid, Kind kind,
                                                                 char* buffer, size_t capacity) {
    if (procFd_ < 0) return std::nullopt;
    Files& files = files_[pid];
    // The stamp protects the entry from the closeUnlisted() that ends this listing. An entry is
    // made even if the open below fails; a later listing without the pid removes it.
    files.listing = listing_;
    // A reference to the slot in the entry, so the assignments below change the stored descriptor.
    int& fd = kind == Kind::Stat ? files.stat : kind == Kind::Statm ? files.statm : files.comm;
    if (fd >= 0) {
        const ssize_t used = readFromStart(fd, buffer, capacity);
        if (used >= 0) return std::string_view(buffer, static_cast<size_t>(used));
        // The process is gone (a reused pid is a new process): read it afresh.
        ::close(fd);
        fd = -1;
        --openFiles_;
    }
    // Indexed by Kind, so the order here must match the enum.
    static constexpr const char* formats[] = {"%d/stat", "%d/statm", "%d/comm"};
    char path[32];
    std::snprintf(path, sizeof path, formats[static_cast<int>(kind)], pid);
    const int opened = ::openat(procFd_, path, O_RDONLY | O_CLOEXEC);
    if (opened < 0) return std::nullopt;
    const ssize_t used = readFromStart(opened, buffer, capacity);
    // Past the budget the file is closed after this one read. The caller loses nothing, as the
    // returned view points into `buffer`.
    if (used >= 0 && openFiles_ < budget_) {
        fd = opened;
        ++openFiles_;
    } else {
        ::close(opened);
    }
    if (used < 0) return std::nullopt;
    return std::string_view(buffer, static_cast<size_t>(used));
}

std::vector<int32_t> LinuxProcessInfoReader::listAllPIDs() {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(proc_.c_str());
    if (!dir) return pids;
    pids.reserve(512);
    QMutexLocker lock(&mutex_);
    ++listing_;
    listedInodes_.clear();
    std::unordered_map<int32_t, uint64_t> stillKernel;
    while (dirent* entry = ::readdir(dir)) {
        const std::optional<int32_t> pid = parsePid(entry->d_name);
        if (!pid) continue;
        // Done before kernel threads are skipped, so their entries count as listed too.
        markListed(*pid);
        const uint64_t ino = entry->d_ino;
        const auto known = kernelThreads_.find(*pid);
        // The same pid with another inode is a new process, so it is listed and judged afresh.
        if (known != kernelThreads_.end() && known->second == ino) {
            stillKernel.emplace(*pid, ino);
            continue;
        }
        listedInodes_.emplace(*pid, ino);
        pids.push_back(*pid);
    }
    ::closedir(dir);
    closeUnlisted();
    // Replacing the map drops kernel threads that have ended and pids that now belong to another
    // process.
    kernelThreads_ = std::move(stillKernel);
    return pids;
}

bool LinuxProcessInfoReader::isKernelThread(std::string_view stat) {
    uint64_t fields[kStatFieldCount] = {};
    return statFields(stat, fields) && (fields[field(9)] & kKernelThreadFlag);
}

std::optional<uint64_t> LinuxProcessInfoReader::parseStatTicks(std::string_view stat) {
    uint64_t fields[kStatFieldCount] = {};
    if (!statFields(stat, fields)) return std::nullopt;
    // Also absent for kernel threads, so callers that must tell them from a malformed line ask
    // isKernelThread().
    if (fields[field(9)] & kKernelThreadFlag) return std::nullopt;
    const uint64_t utime = fields[field(14)];
    const uint64_t stime = fields[field(15)];
    const uint64_t sum = utime + stime;
    // An unsigned sum smaller than one of its terms has wrapped, and is reported as the maximum.
    return sum < utime ? std::numeric_limits<uint64_t>::max() : sum;
}

std::optional<uint64_t> LinuxProcessInfoReader::parseStatmAnonPages(std::string_view statm) {
    uint64_t size = 0, resident = 0, shared = 0;
    if (!procfs::parseU64(statm, size) || !procfs::parseU64(statm, resident) ||
        !procfs::parseU64(statm, shared))
        return std::nullopt;
    // 500 resident and 120 shared pages give 380; more shared than resident gives 0 rather than a
    // wrapped, huge count.
    return resident >= shared ? resident - shared : 0;
}

std::optional<uint64_t> LinuxProcessInfoReader::parseStatmResidentPages(std::string_view statm) {
    uint64_t size = 0, resident = 0;
    if (!procfs::parseU64(statm, size) || !procfs::parseU64(statm, resident)) return std::nullopt;
    return resident;
}

std::optional<QString> LinuxProcessInfoReader::parseStatName(std::string_view stat) {
    const std::string_view name = statName(stat);
    if (name.empty()) return std::nullopt;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<ProcessReading> LinuxProcessInfoReader::readProcess(int32_t pid) {
    if (pid < 1) return std::nullopt;
    char buffer[4096];
    QMutexLocker lock(&mutex_);
    const auto stat = readFile(pid, Kind::Stat, buffer, sizeof buffer);
    if (!stat) return std::nullopt;
    const auto ticks = parseStatTicks(*stat);
    if (!ticks) {
        // Only a confirmed kernel thread is remembered, not a malformed line. Without an inode
        // from the last listAllPIDs() it is not remembered either, since a later listing could not
        // tell it from a reused pid.
        if (isKernelThread(*stat)) {
            const auto listed = listedInodes_.find(pid);
            if (listed != listedInodes_.end()) kernelThreads_.emplace(pid, listed->second);
        }
        return std::nullopt;
    }
    ProcessReading reading;
    reading.cpuTimeNs = saturatingMul(*ticks, nsPerTick_);
    reading.name = parseStatName(*stat);

    char statmBuffer[256];
    const auto statm = readFile(pid, Kind::Statm, statmBuffer, sizeof statmBuffer);
    // A process that ends between the two reads yields no reading at all, rather than one with a
    // CPU time but no memory.
    if (!statm) return std::nullopt;
    const auto anon = parseStatmAnonPages(*statm);
    if (!anon) return std::nullopt;
    reading.physFootprintBytes = saturatingMul(*anon, pageSize_);
    return reading;
}

bool LinuxProcessInfoReader::listResidentSizes(std::vector<ResidentSize>& out) {
    DIR* dir = ::opendir(proc_.c_str());
    if (!dir) return false;
    char comm[256];
    char statm[256];
    size_t used = 0;
    QMutexLocker lock(&mutex_);
    // No markListed() is needed in this walk, because readFile() stamps the entry itself.
    ++listing_;
    while (dirent* entry = ::readdir(dir)) {
        const std::optional<int32_t> pid = parsePid(entry->d_name);
        if (!pid) continue;
        // A process that is gone since the listing fails either read and is left out.
        auto name = readFile(*pid, Kind::Comm, comm, sizeof comm);
        if (!name) continue;
        const auto sizes = readFile(*pid, Kind::Statm, statm, sizeof statm);
        if (!sizes) continue;
        const std::optional<uint64_t> pages = parseStatmResidentPages(*sizes);
        if (name->ends_with('\n')) name->remove_suffix(1);
        if (name->empty() || !pages) continue;
        // Existing elements are overwritten so their strings can reuse their storage; the resize
        // after the loop cuts leftovers. With 300 old elements and 280 processes, the last 20 go.
        if (used == out.size()) out.emplace_back();
        ResidentSize& r = out[used++];
        r.name.assign(*name);
        r.bytes = saturatingMul(*pages, pageSize_);
    }
    ::closedir(dir);
    closeUnlisted();
    out.resize(used);
    return true;
}

std::vector<uint64_t> LinuxProcessInfoReader::readSwappedBytes(const std::vector<int32_t>& pids) {
    // One value per pid in the same order; a process whose status cannot be read keeps 0. No lock
    // is taken, as of the members only procFd_ and no map is used.
    std::vector<uint64_t> swapped(pids.size(), 0);
    if (pids.empty() || procFd_ < 0) return swapped;
    char buffer[8192];
    const auto meminfo = procfs::readSmallFileAt(procFd_, "meminfo", buffer, sizeof buffer);
    if (!meminfo) return swapped;
    // Both values are taken out before the loop, which reuses `buffer` and so overwrites the text
    // `meminfo` views.
    const uint64_t total = procfs::keyedValue(*meminfo, "SwapTotal").value_or(0);
    const uint64_t free = procfs::keyedValue(*meminfo, "SwapFree").value_or(0);
    if (total <= free) return swapped;  // nothing is swapped out
    char path[32];
    for (size_t i = 0; i < pids.size(); ++i) {
        std::snprintf(path, sizeof path, "%d/status", pids[i]);
        const auto status = procfs::readSmallFileAt(procFd_, path, buffer, sizeof buffer);
        if (status)
            swapped[i] = saturatingMul(procfs::keyedValue(*status, "VmSwap").value_or(0), 1024);
    }
    return swapped;
}
