#pragma once
// The resident size and name of every process, kernel threads included: the figures
// `ps -axo rss=,comm=` prints (resident pages × page size, the kernel's process name), read in
// process.
#include <cstdint>
#include <string>
#include <vector>

struct ResidentSize {
    std::string name;  // the kernel's name as it stands, e.g. "kworker/5:0"
    uint64_t bytes = 0;
};

class ResidentSizeLister {
public:
    virtual ~ResidentSizeLister() = default;
    // Blocking; fills `out`, reusing its entries. False when the process list cannot be read.
    // Processes that vanish mid-walk are left out. Called off the main thread.
    virtual bool listResidentSizes(std::vector<ResidentSize>& out) = 0;
};
