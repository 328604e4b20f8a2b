#include "platform/linux/LinuxProcessInfoReader.h"

#include "platform/linux/ProcFile.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace {
constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD in the stat flags field

uint64_t saturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}
}  // namespace

LinuxProcessInfoReader::LinuxProcessInfoReader(const std::string& root)
    : proc_(procfs::underRoot(root, "/proc")) {
    const long hz = ::sysconf(_SC_CLK_TCK);
    nsPerTick_ = hz > 0 ? 1000000000ull / static_cast<uint64_t>(hz) : 10000000ull;
}

std::vector<int32_t> LinuxProcessInfoReader::listAllPIDs() {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(proc_.c_str());
    if (!dir) return pids;
    pids.reserve(512);
    QMutexLocker lock(&mutex_);
    listedInodes_.clear();
    std::unordered_map<int32_t, uint64_t> stillKernel;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        int64_t pid = 0;
        bool numeric = true;
        for (const char* p = name; *p; ++p) {
            if (*p < '0' || *p > '9' || pid > std::numeric_limits<int32_t>::max()) {
                numeric = false;
                break;
            }
            pid = pid * 10 + (*p - '0');
        }
        if (!numeric || pid > std::numeric_limits<int32_t>::max()) continue;
        const auto id = static_cast<int32_t>(pid);
        const uint64_t ino = entry->d_ino;
        const auto known = kernelThreads_.find(id);
        if (known != kernelThreads_.end() && known->second == ino) {
            stillKernel.emplace(id, ino);
            continue;
        }
        listedInodes_.emplace(id, ino);
        pids.push_back(id);
    }
    ::closedir(dir);
    kernelThreads_ = std::move(stillKernel);
    return pids;
}

namespace {
// Fields 4 to 15 of a stat line (ppid ... stime), counted after the ')' that ends the name,
// which may itself hold spaces and parentheses.
bool statFields(std::string_view stat, uint64_t (&fields)[12]) {
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return false;
    std::string_view rest = stat.substr(close + 1);
    size_t i = 0;  // skip " state" (one word)
    while (i < rest.size() && rest[i] == ' ') ++i;
    while (i < rest.size() && rest[i] != ' ') ++i;
    rest.remove_prefix(i);
    for (uint64_t& f : fields) {
        size_t j = 0;  // tpgid may be -1
        while (j < rest.size() && rest[j] == ' ') ++j;
        rest.remove_prefix(j < rest.size() && rest[j] == '-' ? j + 1 : j);
        if (!procfs::parseU64(rest, f)) return false;
    }
    return true;
}
}  // namespace

bool LinuxProcessInfoReader::isKernelThread(std::string_view stat) {
    uint64_t fields[12] = {};
    return statFields(stat, fields) && (fields[5] & kKernelThreadFlag);  // field 9: flags
}

std::optional<uint64_t> LinuxProcessInfoReader::parseStatTicks(std::string_view stat) {
    uint64_t fields[12] = {};
    if (!statFields(stat, fields)) return std::nullopt;
    const uint64_t flags = fields[5];   // field 9
    if (flags & kKernelThreadFlag) return std::nullopt;
    const uint64_t utime = fields[10];  // field 14
    const uint64_t stime = fields[11];  // field 15
    const uint64_t sum = utime + stime;
    return sum < utime ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t LinuxProcessInfoReader::parseFootprint(std::string_view status) {
    // RssAnon (resident anonymous memory) plus VmSwap (its swapped-out part) stand for the
    // process's own physical footprint; file-backed and shared pages are not its own.
    const uint64_t anon = procfs::keyedValue(status, "RssAnon").value_or(0);
    const uint64_t swap = procfs::keyedValue(status, "VmSwap").value_or(0);
    return saturatingMul(anon + swap, 1024);
}

std::optional<QString> LinuxProcessInfoReader::parseStatName(std::string_view stat) {
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return std::nullopt;
    std::string_view name = stat.substr(open + 1, close - open - 1);
    const size_t zero = name.find('\0');
    if (zero != std::string_view::npos) name = name.substr(0, zero);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<ProcessReading> LinuxProcessInfoReader::readProcess(int32_t pid) {
    if (pid < 1 || proc_.size() > 4096) return std::nullopt;
    char path[64 + 4096];
    char buffer[4096];

    std::snprintf(path, sizeof path, "%s/%d/stat", proc_.c_str(), pid);
    const auto stat = procfs::readSmallFile(path, buffer, sizeof buffer);
    if (!stat) return std::nullopt;
    const auto ticks = parseStatTicks(*stat);
    if (!ticks) {
        if (isKernelThread(*stat)) {
            QMutexLocker lock(&mutex_);
            const auto listed = listedInodes_.find(pid);
            if (listed != listedInodes_.end()) kernelThreads_.emplace(pid, listed->second);
        }
        return std::nullopt;
    }
    ProcessReading reading;
    reading.cpuTimeNs = saturatingMul(*ticks, nsPerTick_);
    reading.name = parseStatName(*stat);

    std::snprintf(path, sizeof path, "%s/%d/status", proc_.c_str(), pid);
    const auto status = procfs::readSmallFile(path, buffer, sizeof buffer);
    if (!status) return std::nullopt;
    reading.physFootprintBytes = parseFootprint(*status);
    return reading;
}
