// The shared ordered containers against std::map and std::set: random writes to one copy while
// older copies are held, every copy compared with what it held when it was taken.

#include "core/base/persistent_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace karvo::core {
namespace {

// Compares a shared container with its standard counterpart in both directions: the forward walk
// checks the end iterator is reached exactly when the plain container runs out, and the backward
// walk starts from end() and decrements, so it needs iterators that step back from end. Because
// the ASSERTs sit in a void helper, a fatal failure leaves only this helper and the calling test
// goes on.
template <class Shared, class Plain>
void expect_same(const Shared& shared, const Plain& plain) {
    // Sizes are checked first, so the walks below cannot step past either end when the contents
    // differ.
    ASSERT_EQ(shared.size(), plain.size());
    auto it = shared.begin();
    for (const auto& item : plain) {
        ASSERT_TRUE(it != shared.end());
        EXPECT_EQ(*it, item);
        ++it;
    }
    EXPECT_TRUE(it == shared.end());
    // Backwards too.
    auto back = plain.rbegin();
    // Sizes already match, so both stop conditions are reached together; the check on plain.rend()
    // only bounds the loop if the shared container yields more elements than it reports.
    for (auto at = shared.end(); at != shared.begin() && back != plain.rend(); ++back) {
        --at;
        EXPECT_EQ(*at, *back);
    }
}

// Each step picks one of ten outcomes: 0–1 assign through operator[], 2 try_emplace, 3
// insert_or_assign, 4–5 erase by key, 6 write through find, 7 range erase, 8 lookups, 9 possibly
// take a copy.
TEST(PersistentMap, RandomWritesMatchStdMapAndLeaveHeldCopiesAlone) {
    // A fixed seed keeps every run on the same sequence of keys and operations.
    std::mt19937 rng(7);
    auto number = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    PersistentMap<int, std::string> shared;
    std::map<int, std::string> plain;
    std::vector<std::pair<PersistentMap<int, std::string>, std::map<int, std::string>>> held;
    for (int step = 0; step < 6000; ++step) {
        // 701 keys over 6000 steps, so most writes land on a key that is already present.
        const int key = number(0, 700);
        // Each value carries its step number, so a stale value that leaked into a held copy would
        // differ from what the copy held.
        const std::string value = "v" + std::to_string(step);
        switch (number(0, 9)) {
            case 0:
            case 1:
                shared[key] = value;
                plain[key] = value;
                break;
            case 2:
                // Only the inserted flag is compared; whether the key's value changed is checked
                // later by the full comparison.
                EXPECT_EQ(shared.try_emplace(key, value).second,
                          plain.try_emplace(key, value).second);
                break;
            case 3:
                EXPECT_EQ(shared.insert_or_assign(key, value).second,
                          plain.insert_or_assign(key, value).second);
                break;
            case 4:
            case 5:
                EXPECT_EQ(shared.erase(key), plain.erase(key));
                break;
            case 6: {
                // Writing through a found entry.
                auto a = shared.find(key);
                auto b = plain.find(key);
                ASSERT_EQ(a == shared.end(), b == plain.end());
                if (b != plain.end()) {
                    // Writing through an iterator from a non-const find must give this map its own
                    // entry; otherwise the held copies would also gain the "!".
                    a->second += "!";
                    b->second += "!";
                }
                break;
            }
            case 7: {
                // A range erase, as erase_if would.
                auto a = shared.lower_bound(key);
                auto b = plain.lower_bound(key);
                int n = number(0, 90);
                auto a_end = a;
                auto b_end = b;
                // Advances both end iterators together by at most n, stopping at plain's end; the
                // contents match, so shared's end iterator is reached on the same count.
                for (; n > 0 && b_end != plain.end(); --n, ++a_end, ++b_end) {
                }
                // Both erases return the element after the erased range, which must be the same
                // key and value, or the end in both.
                auto a_next = shared.erase(a, a_end);
                auto b_next = plain.erase(b, b_end);
                ASSERT_EQ(b_next == plain.end(), a_next == shared.end());
                if (b_next != plain.end()) {
                    EXPECT_EQ(*a_next, *b_next);
                }
                break;
            }
            case 8: {
                auto a = shared.upper_bound(key);
                auto b = plain.upper_bound(key);
                ASSERT_EQ(a == shared.end(), b == plain.end());
                if (b != plain.end()) {
                    EXPECT_EQ(*a, *b);
                }
                EXPECT_EQ(shared.contains(key), plain.contains(key));
                break;
            }
            default:
                // A copy is taken only when outcome 9 falls on a step divisible by 37, paired with
                // a copy of the plain map taken at the same moment.
                if (step % 37 == 0) held.emplace_back(shared, plain);
                break;
        }
        // A full comparison every 500 steps, starting at step 0.
        if (step % 500 == 0) expect_same(shared, plain);
    }
    expect_same(shared, plain);
    // Guards against the seed producing no held copy at all, which would make the next check
    // vacuous.
    ASSERT_FALSE(held.empty());
    // Each held copy must still equal the plain map copied beside it, after all the later writes
    // to the live map.
    for (const auto& [copy, frozen] : held) expect_same(copy, frozen);
}

TEST(PersistentMap, AnEntryWrittenAfterACopyIsTheWritersOwn) {
    PersistentMap<int, std::vector<int>> map;
    // 200 entries, so the copy below starts out sharing everything with the map.
    for (int i = 0; i < 200; ++i) map[i] = {i};
    const auto copy = map;
    EXPECT_TRUE(copy.shares_with(map));
    // at() on the non-const map is a write path: key 150 becomes the map's own.
    map.at(150).push_back(1);
    map.find(3)->second.clear();
    // A non-const range-for writes into keys 0, 50, 100 and 150, so key 150 ends as {150, 1, -1}.
    for (auto& [key, value] : map) {
        if (key % 50 == 0) value.push_back(-1);
    }
    EXPECT_FALSE(copy.shares_with(map));
    // The copy still shows every value as it was before the three kinds of writes.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(copy.at(i), std::vector<int>{i});
    EXPECT_EQ(map.at(150), (std::vector<int>{150, 1, -1}));
    EXPECT_TRUE(map.at(3).empty());
    EXPECT_EQ(map.at(100), (std::vector<int>{100, -1}));
    // Reading does not unshare.
    const auto second = map;
    // Walking a const view must not unshare, so the copy taken just before still shares with the
    // map.
    for (const auto& item : std::as_const(map)) (void)item;
    EXPECT_TRUE(second.shares_with(map));
}

TEST(PersistentSet, RandomWritesMatchStdSet) {
    std::mt19937 rng(11);
    PersistentSet<std::pair<int, int>> shared;
    std::set<std::pair<int, int>> plain;
    std::vector<std::pair<PersistentSet<std::pair<int, int>>, std::set<std::pair<int, int>>>> held;
    for (int step = 0; step < 5000; ++step) {
        // Both parts range over 0..40, so there are 1681 possible values and inserts often repeat.
        const std::pair<int, int> value{std::uniform_int_distribution<int>(0, 40)(rng),
                                        std::uniform_int_distribution<int>(0, 40)(rng)};
        // One step in three erases; the other two insert.
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
            EXPECT_EQ(shared.erase(value), plain.erase(value));
        } else {
            EXPECT_EQ(shared.insert(value).second, plain.insert(value).second);
            // A second insert of the same value must fail and point at the element already stored.
            EXPECT_EQ(*shared.insert(value).first, value);
        }
        // Step 0 copies the empty set, so an empty held copy is checked too.
        if (step % 101 == 0) held.emplace_back(shared, plain);
    }
    expect_same(shared, plain);
    for (const auto& [copy, frozen] : held) expect_same(copy, frozen);
    // Erasing while walking keeps the walk on the next value.
    for (auto it = shared.begin(); it != shared.end();) {
        if (it->second % 2 == 0)
            it = shared.erase(it);
        else
            ++it;
    }
    // The plain set is thinned by the same rule, with the standard erase_if.
    std::erase_if(plain, [](const auto& v) { return v.second % 2 == 0; });
    expect_same(shared, plain);
}

TEST(PersistentSet, LargeSetsFilledInAnyOrderMatchStdSet) {
    // Enough values for many chunks in many groups: filled in key order (as a load fills),
    // backwards and at random, then thinned out by erasing ranges and while walking.
    enum class Fill { Ascending, Descending, Random };
    // The same seed for each fill, so only the insert order differs between runs.
    for (Fill fill : {Fill::Ascending, Fill::Descending, Fill::Random}) {
        SCOPED_TRACE(static_cast<int>(fill));
        std::mt19937 rng(5);
        constexpr int kValues = 40'000;
        std::vector<int> order(kValues);
        // Values are multiples of 3, leaving gaps where probes can fall between stored values.
        for (int i = 0; i < kValues; ++i) order[static_cast<std::size_t>(i)] = i * 3;
        if (fill == Fill::Descending) std::reverse(order.begin(), order.end());
        if (fill == Fill::Random) std::shuffle(order.begin(), order.end(), rng);

        PersistentSet<int> shared;
        std::set<int> plain;
        std::vector<std::pair<PersistentSet<int>, std::set<int>>> held;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(shared.insert(order[i]).second, plain.insert(order[i]).second);
            // Copies are held at i = 0, 9000, 18000, 27000 and 36000, the first of them while the
            // set has one value.
            if (i % 9'000 == 0) held.emplace_back(shared, plain);
        }
        expect_same(shared, plain);
        // The probes cover below the smallest value, the smallest itself, a gap just after it, a
        // stored value, a gap between stored values, and one past the largest (3 * 39999).
        for (int probe : {-1, 0, 1, 3 * 4'095, 3 * 4'096 + 1, 3 * kValues}) {
            auto a = shared.lower_bound(probe);
            auto b = plain.lower_bound(probe);
            ASSERT_EQ(a == shared.end(), b == plain.end());
            if (b != plain.end()) {
                EXPECT_EQ(*a, *b);
            }
            auto c = shared.upper_bound(probe);
            auto d = plain.upper_bound(probe);
            ASSERT_EQ(c == shared.end(), d == plain.end());
            if (d != plain.end()) {
                EXPECT_EQ(*c, *d);
            }
        }

        for (int round = 0; round < 40; ++round) {
            // A range starts anywhere up to one past the largest value and spans up to 9000, so a
            // round removes up to about 3000 values; a span of 0 or a range in an emptied area
            // erases nothing.
            const int from = std::uniform_int_distribution<int>(0, 3 * kValues)(rng);
            const int span = std::uniform_int_distribution<int>(0, 3 * 3'000)(rng);
            // The range is given by two lower_bound results, so a range without stored values is
            // an empty erase that returns its own start.
            auto next = shared.erase(shared.lower_bound(from), shared.lower_bound(from + span));
            auto plain_next = plain.erase(plain.lower_bound(from), plain.lower_bound(from + span));
            ASSERT_EQ(next == shared.end(), plain_next == plain.end());
            if (plain_next != plain.end()) {
                EXPECT_EQ(*next, *plain_next);
            }
            // Copies held at rounds 0, 10, 20 and 30 capture the set part way through the
            // thinning.
            if (round % 10 == 0) held.emplace_back(shared, plain);
        }
        expect_same(shared, plain);
        for (auto it = shared.begin(); it != shared.end();) {
            // Erasing returns the next element; otherwise std::next moves on.
            it = *it % 2 == 0 ? shared.erase(it) : std::next(it);
        }
        std::erase_if(plain, [](int v) { return v % 2 == 0; });
        expect_same(shared, plain);
        // Every copy held during the fill and the range erases must still equal its frozen plain
        // set.
        for (const auto& [copy, frozen] : held) expect_same(copy, frozen);
    }
}

// Look-ups search the last keys kept beside the chunks and groups, so those must follow every
// split, fold and erase; the keys here are long texts that an insert moves into the set.
TEST(PersistentSet, LookUpsFindEveryPlaceAfterSplitsAndFolds) {
    // Fixed seed: keys and the choice of erase or insert repeat on every run.
    std::mt19937 rng(3);
    auto text = [](int n) { return "a long key that no short string holds " + std::to_string(n); };
    PersistentSet<std::string> shared;
    std::set<std::string> plain;
    std::vector<std::pair<PersistentSet<std::string>, std::set<std::string>>> held;
    for (int step = 0; step < 30'000; ++step) {
        const int n = std::uniform_int_distribution<int>(0, 9'000)(rng);
        // Grow, shrink to a few values, then grow again.
        const bool erase =
            (step / 10'000 == 1) == (std::uniform_int_distribution<int>(0, 9)(rng) < 9);
        if (erase) {
            EXPECT_EQ(shared.erase(text(n)), plain.erase(text(n)));
        } else {
            std::string value = text(n);
            // The shared set receives a moved string; the plain set gets a fresh text(n) because
            // value is moved from by then.
            EXPECT_EQ(shared.insert(std::move(value)).second, plain.insert(text(n)).second);
        }
        if (step % 5'000 == 0) held.emplace_back(shared, plain);
    }
    expect_same(shared, plain);
    for (int n = -1; n <= 9'001; ++n) {
        // Odd n (and -1, whose remainder is -1) probes an exact key; even n appends "!", which
        // sorts just after the key. For n = 4, "…4!" comes before "…40", so lower_bound must land
        // on "…40" when it is stored.
        const std::string probe = text(n) + (n % 2 ? "" : "!");
        auto a = shared.lower_bound(probe);
        auto b = plain.lower_bound(probe);
        ASSERT_EQ(a == shared.end(), b == plain.end()) << probe;
        if (b != plain.end()) {
            EXPECT_EQ(*a, *b);
        }
        // Only odd n can be found: an even probe ends in "!" and is never stored, and text(-1) and
        // text(9001) lie outside 0..9000.
        EXPECT_EQ(shared.contains(probe), plain.contains(probe));
    }
    for (const auto& [copy, frozen] : held) expect_same(copy, frozen);
}

}  // namespace
}  // namespace karvo::core
