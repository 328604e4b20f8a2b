#pragma once
// Cumulative scheduler ticks of every processor since boot.
#include <cstdint>
#include <vector>

struct ProcessorTicks {
    // Only the low 32 bits are kept: the CPU monitor works modulo 2^32.
    uint32_t user = 0;
    uint32_t system = 0;
    uint32_t idle = 0;
    uint32_t nice = 0;
};

class ProcessorLoadReader {
public:
    virtual ~ProcessorLoadReader() = default;
    // Fills `out` with one entry per processor (reusing its storage); false when unreadable.
    virtual bool readProcessorTicks(std::vector<ProcessorTicks>& out) = 0;
};
