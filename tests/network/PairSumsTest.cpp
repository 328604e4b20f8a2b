#include "network/PairSums.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Every pair found again is the same entry; every different pair is a new one. Texts that
// share their first and last words, their length or their joined bytes must stay apart.
TEST(PairSums, FindsEachPairOnceAndKeepsLookalikesApart) {
    const std::string longA(40, 'a');
    std::string longB = longA;
    longB[20] = 'b';  // differs only in the middle, beyond the words compared directly
    const std::pair<std::string, std::string> pairs[] = {
        {"", ""},
        {"curl", "1.1.1.1"},
        {"curl", "1.1.1.2"},
        {"cur", "l1.1.1.1"},  // the same joined bytes, split elsewhere
        {"firefox-esr", "2001:db8::1"},
        {"firefox-esX", "2001:db8::1"},     // 9 to 15 bytes: overlapping words
        {"abcdefghijklmnopq", "10.0.0.1"},  // 17 bytes
        {"abcdefghijklmnopr", "10.0.0.1"},
        {longA, "192.168.0.1"},
        {longB, "192.168.0.1"},
        {"a", "b"},
        {"b", "a"},
    };
    PairSums sums;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(pairs); ++i) {
            PairSums::Pair& p =
                sums.find(pairs[i].first, pairs[i].second, 100 - int64_t(i) - round);
            p.in += 1;
        }
    }
    ASSERT_EQ(sums.pairs().size(), std::size(pairs));
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const PairSums::Pair& p = sums.pairs()[i];
        EXPECT_EQ(sums.appOf(p), pairs[i].first) << i;
        EXPECT_EQ(sums.ipOf(p), pairs[i].second) << i;
        EXPECT_EQ(p.in, 2u) << i;
        EXPECT_EQ(p.firstBucket, 100 - int64_t(i) - 1) << i;  // the earliest bucket seen
    }
}

TEST(PairSums, GrowingKeepsEveryPair) {
    // Far more pairs than the first table holds: entries found before the growth stay found.
    PairSums sums;
    std::map<std::string, uint64_t> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string app = "app" + std::to_string(i % 97);
        const std::string ip = "10.0." + std::to_string(i / 97) + "." + std::to_string(i % 7);
        sums.find(app, ip, i).out += uint64_t(i);
        expected[app + '|' + ip] += uint64_t(i);
    }
    for (int i = 0; i < 5000; i += 13) {
        const std::string app = "app" + std::to_string(i % 97);
        const std::string ip = "10.0." + std::to_string(i / 97) + "." + std::to_string(i % 7);
        sums.find(app, ip, i);
    }
    ASSERT_EQ(sums.pairs().size(), expected.size());
    for (const PairSums::Pair& p : sums.pairs())
        EXPECT_EQ(p.out, expected.at(std::string(sums.appOf(p)) + '|' + std::string(sums.ipOf(p))));
}

}  // namespace
