#pragma once
// The helper's cache file: what the run before knew of the processes, their sockets and the
// sockets in use, so that a run can skip what nothing says has changed. Read and written
// here, apart from the run itself, so the reader can be fuzzed on its own.
#include <linux/inet_diag.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nettop {

// A full socket outside the listeners, as asked after again: one of those the kernel counts.
struct Known {
    uint8_t family = 0;
    inet_diag_sockid id{};
    uint64_t inode = 0;  // 0 once no process holds it (closed, still sending its last bytes)
};

// Every socket the kernel counts as in use, when the run saw them all.
struct Census {
    std::vector<Known> sockets;
    std::vector<uint64_t> listeners;  // their cookies, sorted
};

// What is known of one process: its /proc entry's inode (a reused pid gets a new one), its
// descriptor count (0 where the kernel does not tell it) and the dumped sockets it holds.
struct Process {
    uint64_t entry = 0;
    uint64_t fdCount = 0;
    std::vector<uint64_t> sockets;
    bool read = false;  // read in this run, not taken from the cache
};
using Processes = std::map<int, Process>;  // in pid order

// A cache as read, or empty when there was none or it was damaged.
struct Cache {
    std::string text;  // as loaded, so an unchanged cache is not written again
    Processes processes;
    std::unordered_set<uint64_t> unowned;  // dumped sockets no process held at a full reading
    std::optional<Census> census;          // every socket in use at the last run
};

// The cache that `text` holds; an empty one when it is not a whole, well-formed cache file.
Cache parseCache(std::string text);
// The file's text for `cache`.
std::string cacheText(const Cache& cache);

}  // namespace nettop
