#pragma once
#include <cstdint>
#include <limits>

// Byte counters never wrap: a sum past the largest unsigned 64-bit value stays there.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

// A counter that fell between two readings moved no bytes in that direction.
inline uint64_t counterDelta(uint64_t current, uint64_t previous) {
    return current >= previous ? current - previous : 0;
}
