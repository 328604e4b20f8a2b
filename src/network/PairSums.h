#pragma once
// The (application, address) pairs of a period with their sums, for the usage database's
// totals query. Kept apart so its hash and probing can be tested on their own; everything is
// inline because the query calls find() once per stored row.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Found by hashing the stored bytes: no text is copied or decoded per row, only once per pair.
class PairSums {
public:
    // A few fixed-size loads of a text; with its length they are the text itself up to 16 bytes.
    struct Words {
        static constexpr size_t exact = 16;
        uint64_t x = 0;
        uint64_t y = 0;
        friend bool operator==(const Words&, const Words&) = default;
    };

    struct Pair {
        size_t offset;  // of the application's bytes in the arena, the address's follow
        uint32_t appSize;
        uint32_t ipSize;
        int64_t firstBucket;
        uint64_t in = 0;
        uint64_t out = 0;
        Words appWords;
        Words ipWords;
    };

    Pair& find(std::string_view app, std::string_view ip, int64_t bucket) {
        const Words appWords = wordsOf(app);
        const Words ipWords = wordsOf(ip);
        const uint64_t hash = fold(hashText(app, appWords) ^ 0x589965CC75374CC3ull,
                                   hashText(ip, ipWords) ^ 0x1D8E4E27C47D124Full);
        for (size_t slot = hash & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[slot];
            if (s.index == empty) {
                if ((pairs_.size() + 1) * 2 > slots_.size()) {
                    grow();
                    return find(app, ip, bucket);
                }
                s = {hash, static_cast<uint32_t>(pairs_.size())};
                pairs_.push_back({arena_.size(), uint32_t(app.size()), uint32_t(ip.size()), bucket,
                                  0, 0, appWords, ipWords});
                arena_.append(app).append(ip);
                return pairs_.back();
            }
            if (s.hash == hash) {
                Pair& p = pairs_[s.index];
                if (p.appSize == app.size() && p.ipSize == ip.size() && p.appWords == appWords &&
                    p.ipWords == ipWords && (app.size() <= Words::exact || appOf(p) == app) &&
                    (ip.size() <= Words::exact || ipOf(p) == ip)) {
                    p.firstBucket = std::min<int64_t>(p.firstBucket, bucket);
                    return p;
                }
            }
        }
    }

    std::vector<Pair>& pairs() { return pairs_; }
    std::string_view appOf(const Pair& p) const {
        return std::string_view(arena_).substr(p.offset, p.appSize);
    }
    std::string_view ipOf(const Pair& p) const {
        return std::string_view(arena_).substr(p.offset + p.appSize, p.ipSize);
    }

private:
    static constexpr uint32_t empty = std::numeric_limits<uint32_t>::max();
    struct Slot {
        uint64_t hash = 0;
        uint32_t index = empty;
    };

    // A multiply-fold hash of short texts: a few fixed-size loads and independent multiplies,
    // no byte loop and no call.
    __extension__ typedef unsigned __int128 Wide;
    static uint64_t fold(uint64_t a, uint64_t b) {
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }
    static uint64_t load8(const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint64_t load4(const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static Words wordsOf(std::string_view text) {
        const char* p = text.data();
        const size_t n = text.size();
        if (n >= 8) return {load8(p), load8(p + n - 8)};
        if (n >= 4) return {load4(p), load4(p + n - 4)};
        if (n > 0)
            return {uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n >> 1])) << 8 |
                        uint8_t(p[n - 1]),
                    0};
        return {};
    }
    // `words` are those of `text`; longer texts fold in their middle too.
    static uint64_t hashText(std::string_view text, const Words& words) {
        constexpr uint64_t k1 = 0xA0761D6478BD642Full, k2 = 0xE7037ED1A0B428DBull;
        uint64_t h = text.size() * 0x8EBC6AF09C88C6E3ull;
        const char* p = text.data();
        for (size_t n = text.size(); n > Words::exact; p += 16, n -= 16)
            h = fold(load8(p) ^ k1, load8(p + 8) ^ h ^ k2);
        return fold(words.x ^ k1, words.y ^ h ^ k2);
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.index == empty) continue;
            size_t slot = s.hash & (slots_.size() - 1);
            while (slots_[slot].index != empty) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = s;
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(256);
    std::vector<Pair> pairs_;
    std::string arena_;
};
