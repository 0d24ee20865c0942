#pragma once

// A queue of two lanes for one consumer. The first lane is always drained before the second, so
// whatever waits there never queues behind the second lane's backlog. The second lane holds at
// most `capacity` items. In either lane an item with a key replaces the item of the same key that
// is still waiting, in its place, so a lane keeps only the newest of each key; an item of a new
// key that finds the second lane full is dropped. Not thread-safe: the owner locks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace karvo {

enum class Lane : std::uint8_t { first, second };

enum class PushResult : std::uint8_t { queued, replaced, dropped };

// What to queue, where, and under which key (none: never replaced).
template <class T>
struct LaneItem {
    Lane lane = Lane::first;
    std::optional<std::string> key;
    T value;
};

template <class T>
class LaneQueue {
  public:
    explicit LaneQueue(std::size_t second_capacity) : second_capacity_(second_capacity) {}

    PushResult push(LaneItem<T> item) {
        LaneState& lane = item.lane == Lane::first ? first_ : second_;
        if (item.key) {
            if (auto it = lane.waiting.find(*item.key); it != lane.waiting.end()) {
                lane.entries[it->second - lane.entries.front().seq].value = std::move(item.value);
                return PushResult::replaced;
            }
        }
        if (item.lane == Lane::second && lane.entries.size() >= second_capacity_) {
            ++dropped_;
            return PushResult::dropped;
        }
        const std::uint64_t seq = lane.next_seq++;
        if (item.key) lane.waiting.emplace(*item.key, seq);
        lane.entries.push_back(Entry{seq, std::move(item.key), std::move(item.value)});
        return PushResult::queued;
    }

    // The oldest item of the first lane, else of the second.
    std::optional<T> pop() {
        LaneState& lane = first_.entries.empty() ? second_ : first_;
        if (lane.entries.empty()) return std::nullopt;
        Entry& front = lane.entries.front();
        if (front.key) lane.waiting.erase(*front.key);
        T value = std::move(front.value);
        lane.entries.pop_front();
        return value;
    }

    bool empty() const { return first_.entries.empty() && second_.entries.empty(); }
    std::size_t size(Lane lane) const {
        return (lane == Lane::first ? first_ : second_).entries.size();
    }
    // Items of new keys turned away by the full second lane, since the start.
    std::uint64_t dropped() const { return dropped_; }

  private:
    struct Entry {
        std::uint64_t seq;  // consecutive within a lane, so a key finds its entry by offset
        std::optional<std::string> key;
        T value;
    };
    struct LaneState {
        std::deque<Entry> entries;
        std::unordered_map<std::string, std::uint64_t> waiting;  // key -> seq
        std::uint64_t next_seq = 0;
    };

    LaneState first_;
    LaneState second_;
    std::size_t second_capacity_;
    std::uint64_t dropped_ = 0;
};

}  // namespace karvo
