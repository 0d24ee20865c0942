#pragma once

// How a channel of T keeps what was sent until the receiver takes it. The default is one
// unbounded first-in first-out queue. A message type may specialise ChannelQueue next to its own
// definition, so that every channel of that type, wherever it is made, queues the same way (the
// world channel does: a person's request never waits behind discovery traffic).

#include <deque>
#include <optional>
#include <utility>

namespace karvo {

template <class T>
struct ChannelQueue {
    using Item = T;

    // Run by the sender before it takes the channel's lock: whatever a push needs that costs
    // more than a few steps is worked out here.
    static Item admit(T value) { return value; }

    void push(Item item) { items.push_back(std::move(item)); }

    std::optional<T> pop() {
        if (items.empty()) return std::nullopt;
        T value = std::move(items.front());
        items.pop_front();
        return value;
    }

    bool empty() const { return items.empty(); }

    std::deque<T> items;
};

}  // namespace karvo
