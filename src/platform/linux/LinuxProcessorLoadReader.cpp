#include "platform/linux/LinuxProcessorLoadReader.h"

LinuxProcessorLoadReader::LinuxProcessorLoadReader(const std::string& root)
    : file_(procfs::underRoot(root, "/proc/stat")) {}

bool LinuxProcessorLoadReader::readProcessorTicks(std::vector<ProcessorTicks>& out) {
    const auto text = file_.read();
    return text && parse(*text, out);
}

bool LinuxProcessorLoadReader::parse(std::string_view text, std::vector<ProcessorTicks>& out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice"; the
        // machine-wide "cpu " line is skipped, and the cpu lines come first.
        if (line.size() < 4 || line.substr(0, 3) != "cpu") {
            if (!out.empty()) break;
            continue;
        }
        if (line[3] < '0' || line[3] > '9') continue;
        line.remove_prefix(3);
        uint64_t index = 0;
        uint64_t f[7] = {};
        if (!procfs::parseU64(line, index)) continue;
        int parsed = 0;
        while (parsed < 7 && procfs::parseU64(line, f[parsed])) ++parsed;
        if (parsed < 4) return false;
        // Four states: user = user; nice = nice; system = system + irq + softirq;
        // idle = idle + iowait. Steal and guest time are left out (guest is already inside
        // user). Each is kept as its low 32 bits, as the tick arithmetic is modulo 2^32.
        ProcessorTicks t;
        t.user = static_cast<uint32_t>(f[0]);
        t.nice = static_cast<uint32_t>(f[1]);
        t.system = static_cast<uint32_t>(f[2] + f[5] + f[6]);
        t.idle = static_cast<uint32_t>(f[3] + f[4]);
        out.push_back(t);
    }
    return true;
}
