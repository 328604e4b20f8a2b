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
        if (numeric && pid <= std::numeric_limits<int32_t>::max())
            pids.push_back(static_cast<int32_t>(pid));
    }
    ::closedir(dir);
    return pids;
}

std::optional<uint64_t> LinuxProcessInfoReader::parseStatTicks(std::string_view stat) {
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so fields are counted
    // from the last ')'. After it: field 3 state, ..., 9 flags, ..., 14 utime, 15 stime.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Skip " state" (one word).
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    while (i < rest.size() && rest[i] != ' ') ++i;
    rest.remove_prefix(i);
    uint64_t fields[12] = {};  // fields 4..15
    for (uint64_t& f : fields) {
        // ppid and tty fields are numbers that may be negative only as -1 for tty_nr/tpgid.
        size_t j = 0;
        while (j < rest.size() && rest[j] == ' ') ++j;
        if (j < rest.size() && rest[j] == '-') {
            rest.remove_prefix(j + 1);
        } else {
            rest.remove_prefix(j);
        }
        if (!procfs::parseU64(rest, f)) return std::nullopt;
    }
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

std::optional<ProcessResourceUsage> LinuxProcessInfoReader::resourceUsage(int32_t pid) {
    if (pid < 1) return std::nullopt;
    char path[64 + 4096];
    if (proc_.size() > 4096) return std::nullopt;
    char buffer[4096];

    std::snprintf(path, sizeof path, "%s/%d/stat", proc_.c_str(), pid);
    const auto stat = procfs::readSmallFile(path, buffer, sizeof buffer);
    if (!stat) return std::nullopt;
    const auto ticks = parseStatTicks(*stat);
    if (!ticks) return std::nullopt;

    ProcessResourceUsage usage;
    usage.cpuTimeNs = saturatingMul(*ticks, nsPerTick_);

    std::snprintf(path, sizeof path, "%s/%d/status", proc_.c_str(), pid);
    const auto status = procfs::readSmallFile(path, buffer, sizeof buffer);
    if (!status) return std::nullopt;
    usage.physFootprintBytes = parseFootprint(*status);
    return usage;
}

std::optional<QString> LinuxProcessInfoReader::processName(int32_t pid) {
    if (pid < 1 || proc_.size() > 4096) return std::nullopt;
    char path[64 + 4096];
    char buffer[256];
    std::snprintf(path, sizeof path, "%s/%d/comm", proc_.c_str(), pid);
    const auto comm = procfs::readSmallFile(path, buffer, sizeof buffer);
    if (!comm) return std::nullopt;
    std::string_view name = *comm;
    const size_t zero = name.find('\0');
    if (zero != std::string_view::npos) name = name.substr(0, zero);
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
