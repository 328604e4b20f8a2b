/*
 * Turns the text of /proc/net/dev into one entry per interface: read() fetches the text through
 * the ProcFile member and hands it to the static parse(), which needs no file and keeps no state
 * between calls.
 */
#include "platform/linux/LinuxInterfaceCounterReader.h"

LinuxInterfaceCounterReader::LinuxInterfaceCounterReader(const std::string& root)
    : file_(procfs::underRoot(root, "/proc/net/dev")) {}

namespace {
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The last non-blank is sure to exist here; "  eth0" gives first 2, last 5, length 4.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
}  // namespace

QList<InterfaceCounter> LinuxInterfaceCounterReader::parse(std::string_view text) {
    QList<InterfaceCounter> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // "  eth0: <8 received fields> <8 sent fields>"; the two heading lines have no colon
        // after a name of their own.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        if (name.empty() || name.find_first_of(" |") != std::string_view::npos) continue;
        std::string_view rest = line.substr(colon + 1);
        // Nine are enough: the eight received fields, then index 8, the first sent field, which
        // holds the sent bytes.
        uint64_t fields[9] = {};
        int count = 0;
        // A field ends where blanks begin: "12x" is no count.
        while (count < 9 && procfs::parseU64(rest, fields[count]) &&
               (rest.empty() || rest.front() == ' ' || rest.front() == '\t'))
            ++count;
        if (count < 9) continue;
        // The casts wrap modulo 2^32, so 4294967301 is kept as 5.
        out.append({QString::fromUtf8(name.data(), qsizetype(name.size())),
                    static_cast<uint32_t>(fields[0]), static_cast<uint32_t>(fields[8])});
    }
    return out;
}

// Absent means the read failed; a text without interfaces gives an empty list.
std::optional<QList<InterfaceCounter>> LinuxInterfaceCounterReader::read() {
    const std::optional<std::string_view> text = file_.read();
    if (!text) return std::nullopt;
    return parse(*text);
}
