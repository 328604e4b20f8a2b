#include "Cache.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace nettop {
namespace {

// The cache file: a header line, then "p pid entry fdCount inode..." and "u inode..." lines,
// and the last run's census: "l cookie..." (the listeners) and a line per other socket,
// "s family interface sport dport cookie0 cookie1 inode src0..src3 dst0..dst3", the kernel's
// own words for it. Nothing in it can make a socket appear that is not open: each is asked
// after by its cookie.
constexpr std::string_view kCacheHeader = "pellmont-nettop cache 2\n";
constexpr size_t kKnownFields = 15;
constexpr size_t kMostKnown = 1024;

std::optional<Known> knownFrom(const std::vector<uint64_t>& n) {
    const auto word = [](uint64_t v) { return v <= UINT32_MAX; };
    if (n.size() != kKnownFields || (n[0] != AF_INET && n[0] != AF_INET6) || !word(n[1]) ||
        n[2] > UINT16_MAX || n[3] > UINT16_MAX ||
        !std::all_of(n.begin() + 4, n.begin() + 6, word) ||
        !std::all_of(n.begin() + 7, n.end(), word))
        return std::nullopt;
    Known k;
    k.family = static_cast<uint8_t>(n[0]);
    k.id.idiag_if = static_cast<uint32_t>(n[1]);
    k.id.idiag_sport = static_cast<uint16_t>(n[2]);
    k.id.idiag_dport = static_cast<uint16_t>(n[3]);
    k.id.idiag_cookie[0] = static_cast<uint32_t>(n[4]);
    k.id.idiag_cookie[1] = static_cast<uint32_t>(n[5]);
    k.inode = n[6];
    for (int i = 0; i < 4; ++i) {
        k.id.idiag_src[i] = static_cast<uint32_t>(n[7 + i]);
        k.id.idiag_dst[i] = static_cast<uint32_t>(n[11 + i]);
    }
    return k;
}

// Appends a space and the number in decimal.
void appendNumber(std::string& text, uint64_t value) {
    char digits[24];
    digits[0] = ' ';
    text.append(digits, std::to_chars(digits + 1, digits + sizeof digits, value).ptr);
}

void appendKnown(std::string& text, const Known& k) {
    text += 's';
    for (const uint64_t v :
         {uint64_t{k.family}, uint64_t{k.id.idiag_if}, uint64_t{k.id.idiag_sport},
          uint64_t{k.id.idiag_dport}, uint64_t{k.id.idiag_cookie[0]},
          uint64_t{k.id.idiag_cookie[1]}, k.inode})
        appendNumber(text, v);
    for (const uint32_t v : k.id.idiag_src) appendNumber(text, v);
    for (const uint32_t v : k.id.idiag_dst) appendNumber(text, v);
    text += '\n';
}

}  // namespace

Cache parseCache(std::string text) {
    Cache cache;
    if (!std::string_view(text).starts_with(kCacheHeader)) return cache;
    cache.text = std::move(text);
    const char* p = cache.text.c_str() + kCacheHeader.size();
    const char* const last = cache.text.c_str() + cache.text.size();
    std::vector<uint64_t> numbers;
    while (p < last) {
        const char kind = *p++;
        numbers.clear();
        while (*p == ' ') {
            uint64_t v = 0;
            const auto [end, error] = std::from_chars(p + 1, last, v);
            if (error != std::errc() || end == p + 1) return {};
            numbers.push_back(v);
            p = end;
        }
        if (*p++ != '\n') return {};  // a damaged file counts as none
        if (kind == 'p' && numbers.size() >= 3 && numbers[0] > 0 && numbers[0] <= INT32_MAX) {
            Process& process = cache.processes[static_cast<int>(numbers[0])];
            process.entry = numbers[1];
            process.fdCount = numbers[2];
            process.sockets.assign(numbers.begin() + 3, numbers.end());
        } else if (kind == 'u') {
            cache.unowned.insert(numbers.begin(), numbers.end());
        } else if (kind == 'l' && !cache.census) {
            if (!std::is_sorted(numbers.begin(), numbers.end())) return {};
            cache.census.emplace().listeners = numbers;
        } else if (kind == 's' && cache.census) {
            const std::optional<Known> known = knownFrom(numbers);
            if (!known) return {};
            cache.census->sockets.push_back(*known);
        } else {
            return {};
        }
    }
    return cache;
}

std::string cacheText(const Cache& cache) {
    std::string text(kCacheHeader);
    for (const auto& [pid, process] : cache.processes) {
        text += 'p';
        for (const uint64_t v : {uint64_t(pid), process.entry, process.fdCount})
            appendNumber(text, v);
        for (const uint64_t inode : process.sockets) appendNumber(text, inode);
        text += '\n';
    }
    if (!cache.unowned.empty()) {
        std::vector<uint64_t> unowned(cache.unowned.begin(), cache.unowned.end());
        std::sort(unowned.begin(), unowned.end());
        text += 'u';
        for (const uint64_t inode : unowned) appendNumber(text, inode);
        text += '\n';
    }
    // Past so many sockets, asking after each costs about what the walk does: no census.
    if (cache.census && cache.census->sockets.size() <= kMostKnown) {
        text += 'l';
        for (const uint64_t cookie : cache.census->listeners) appendNumber(text, cookie);
        text += '\n';
        for (const Known& known : cache.census->sockets) appendKnown(text, known);
    }
    return text;
}

}  // namespace nettop
