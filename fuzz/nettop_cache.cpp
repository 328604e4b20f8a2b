// libFuzzer target: random bytes as the flow helper's cache file. Nothing may crash, and what
// a file reads as must be written and read back as the same cache.
#include "Cache.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const nettop::Cache cache = nettop::parseCache(text);
    // A cache is the file it was read from, or none at all.
    if (!cache.text.empty() && cache.text != text) std::abort();
    if (cache.text.empty() && (!cache.processes.empty() || !cache.unowned.empty() || cache.census))
        std::abort();
    const std::string written = nettop::cacheText(cache);
    const nettop::Cache again = nettop::parseCache(written);
    if (again.text != written || nettop::cacheText(again) != written) std::abort();
    return 0;
}
