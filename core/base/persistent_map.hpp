#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace karvo::core {

namespace persistent_detail {

struct FirstOf {
    template <class P>
    const auto& operator()(const P& pair) const {
        return pair.first;
    }
};
struct Itself {
    template <class T>
    const T& operator()(const T& value) const {
        return value;
    }
};

// Whether this owner is the only one; the fence pairs with the release of the other owners'
// last decrement, so that what they read happened before we write.
template <class T>
bool sole_owner(const std::shared_ptr<T>& p) {
    if (p.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// Sorted values in chunks of at most `kMaxChunk`, the chunks in groups of at most `kMaxGroup`,
// each value (of a map), chunk and group behind a shared pointer, and the list of groups shared
// too. A set's values, never written in place, sit in their chunk itself, where a look-up reads
// them without a pointer each. A copy shares everything; a write clones only what another copy
// still holds: the group list, the one group and the one chunk and the one value. So a copy
// costs one pointer, and the first write after it costs a few dozen pointers whatever the size:
// a flat list of chunks would cost one pointer per 64 values, which in a large world is most of
// a small command. Iterators stay valid while the container is only read; any write may
// invalidate them (the one a write returns is valid).
template <class Key, class Value, class KeyOf, class Compare = std::less<Key>>
class SortedStore {
  public:
    using key_type = Key;
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

  protected:
    static constexpr bool kInline = std::is_same_v<KeyOf, Itself>;
    using Slot = std::conditional_t<kInline, Value, std::shared_ptr<Value>>;
    struct Chunk {
        std::vector<Slot> items;
    };
    static const Value& value_of(const Slot& slot) {
        if constexpr (kInline)
            return slot;
        else
            return *slot;
    }
    // Beside the pointers, the last key of each chunk and of each group: a look-up searches
    // these contiguous keys instead of following a pointer for every comparison.
    struct Group {
        std::vector<std::shared_ptr<Chunk>> chunks;
        std::vector<Key> lasts;
    };
    struct Groups {
        std::vector<std::shared_ptr<Group>> list;
        std::vector<Key> lasts;
    };
    static constexpr std::size_t kMaxChunk = 64;
    static constexpr std::size_t kMaxGroup = 64;

    // A position: group, chunk within the group, value within the chunk; the end is one past
    // the last group. No group and no chunk is ever empty.
    struct Position {
        std::size_t group = 0;
        std::size_t chunk = 0;
        std::size_t pos = 0;
    };

  public:
    // Bidirectional; `Mutable` iterators hand out values made private to this copy on access.
    template <bool Mutable>
    class basic_iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Mutable, Value&, const Value&>;
        using pointer = std::conditional_t<Mutable, Value*, const Value*>;
        using store_pointer = std::conditional_t<Mutable, SortedStore*, const SortedStore*>;

        basic_iterator() = default;
        basic_iterator(store_pointer store, Position at) : store_(store), at_(at) {}
        // A mutable iterator reads as a constant one.
        template <bool M = Mutable, class = std::enable_if_t<!M>>
        basic_iterator(const basic_iterator<true>& other) : store_(other.store_), at_(other.at_) {}

        reference operator*() const {
            if constexpr (Mutable)
                return store_->edit_at(at_);
            else
                return value_of(store_->chunk_at(at_).items[at_.pos]);
        }
        pointer operator->() const { return &**this; }
        // The value's own shared pointer: a reader that holds it keeps the value alive and
        // unchanged (a later write to the container clones it), so the address names this
        // content for as long as it is held.
        template <bool M = Mutable, class = std::enable_if_t<!M && !kInline>>
        std::shared_ptr<const Value> shared() const {
            return store_->chunk_at(at_).items[at_.pos];
        }
        basic_iterator& operator++() {
            if (++at_.pos == store_->chunk_at(at_).items.size()) {
                at_.pos = 0;
                if (++at_.chunk == store_->groups().list[at_.group]->chunks.size()) {
                    at_.chunk = 0;
                    ++at_.group;
                }
            }
            return *this;
        }
        basic_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        basic_iterator& operator--() {
            if (at_.pos == 0) {
                if (at_.chunk == 0) {
                    --at_.group;
                    at_.chunk = store_->groups().list[at_.group]->chunks.size() - 1;
                } else {
                    --at_.chunk;
                }
                at_.pos = store_->chunk_at(at_).items.size() - 1;
            } else {
                --at_.pos;
            }
            return *this;
        }
        basic_iterator operator--(int) {
            auto old = *this;
            --*this;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.at_.group == b.at_.group && a.at_.chunk == b.at_.chunk &&
                   a.at_.pos == b.at_.pos;
        }

        // The position, for the containers themselves.
        store_pointer store_ = nullptr;
        Position at_;
    };
    using iterator = basic_iterator<true>;
    using const_iterator = basic_iterator<false>;

    SortedStore() = default;

    const_iterator begin() const { return {this, Position{}}; }
    const_iterator end() const { return {this, end_position()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    size_type size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const_iterator find(const Key& key) const {
        auto it = lower_bound(key);
        if (it == end() || less_(key, key_of(*it))) return end();
        return it;
    }
    bool contains(const Key& key) const { return find(key) != end(); }
    size_type count(const Key& key) const { return contains(key) ? 1 : 0; }
    const_iterator lower_bound(const Key& key) const { return {this, locate(key, false)}; }
    const_iterator upper_bound(const Key& key) const { return {this, locate(key, true)}; }

    void clear() {
        groups_.reset();
        size_ = 0;
    }
    size_type erase(const Key& key) {
        auto it = find(key);
        if (it == end()) return 0;
        erase_at(it.at_);
        return 1;
    }
    template <bool M>
    iterator erase(basic_iterator<M> it) {
        return erase_at(it.at_);
    }
    template <bool M>
    iterator erase(basic_iterator<M> first, basic_iterator<M> last) {
        if (first == last) return {this, first.at_};
        // Positions move as values go: erase by key up to the last one's key.
        const bool to_end = last == end();
        std::vector<Key> keys;
        for (auto it = const_iterator(this, first.at_); it != last; ++it)
            keys.push_back(key_of(*it));
        for (const auto& key : keys) erase(key);
        if (to_end) return {this, end_position()};
        return {this, locate(keys.back(), true)};
    }

    // Erases every value the predicate holds for; gives how many.
    template <class Pred>
    size_type erase_if(Pred pred) {
        size_type n = 0;
        for (auto it = cbegin(); it != cend();) {
            if (pred(*it)) {
                it = erase_at(it.at_);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    // Whether the two copies still share every value, for tests and measurements.
    bool shares_with(const SortedStore& other) const { return groups_ == other.groups_; }

    friend bool operator==(const SortedStore& a, const SortedStore& b) {
        if (a.size_ != b.size_) return false;
        if (a.groups_ == b.groups_) return true;
        auto i = a.begin();
        for (auto j = b.begin(); j != b.end(); ++i, ++j)
            if (!(*i == *j)) return false;
        return true;
    }

  protected:
    static const Key& key_of(const Value& value) { return KeyOf{}(value); }

    const Groups& groups() const {
        static const Groups none;
        return groups_ ? *groups_ : none;
    }
    const Chunk& chunk_at(const Position& at) const {
        return *groups().list[at.group]->chunks[at.chunk];
    }
    Position end_position() const { return {groups().list.size(), 0, 0}; }

    const Key& last_key(const Chunk& chunk) const { return key_of(value_of(chunk.items.back())); }

    // The first position whose key is not less than (or, `after`, greater than) the key.
    Position locate(const Key& key, bool after) const {
        auto below = [&](const Key& last) { return after ? !less_(key, last) : less_(last, key); };
        const auto& all = groups();
        const auto group = std::partition_point(all.lasts.begin(), all.lasts.end(), below);
        if (group == all.lasts.end()) return end_position();
        const auto g = static_cast<std::size_t>(group - all.lasts.begin());
        const Group& in = *all.list[g];
        const auto chunk = std::partition_point(in.lasts.begin(), in.lasts.end(), below);
        const auto c = static_cast<std::size_t>(chunk - in.lasts.begin());
        const auto& items = in.chunks[c]->items;
        const auto pos = std::partition_point(
            items.begin(), items.end(), [&](const Slot& v) { return below(key_of(value_of(v))); });
        return {g, c, static_cast<std::size_t>(pos - items.begin())};
    }

    Groups& edit_groups() {
        if (!groups_)
            groups_ = std::make_shared<Groups>();
        else if (!sole_owner(groups_))
            groups_ = std::make_shared<Groups>(*groups_);
        return *groups_;
    }
    Group& edit_group(std::size_t group) {
        auto& slot = edit_groups().list[group];
        if (!sole_owner(slot)) slot = std::make_shared<Group>(*slot);
        return *slot;
    }
    Chunk& edit_chunk(const Position& at) {
        auto& slot = edit_group(at.group).chunks[at.chunk];
        if (!sole_owner(slot)) slot = std::make_shared<Chunk>(*slot);
        return *slot;
    }
    Value& edit_at(const Position& at) {
        auto& slot = edit_chunk(at).items[at.pos];
        if constexpr (kInline) {
            return slot;
        } else {
            if (!sole_owner(slot)) slot = std::make_shared<Value>(*slot);
            return *slot;
        }
    }

    // Splits an overfull list in two: a value put after the last one (a load in key order)
    // starts a new part and leaves this one full; anywhere else the list splits in halves.
    // Gives the new upper part and where the list was cut; `at` follows its element.
    template <class List>
    static std::pair<List, std::size_t> split(List& list, std::size_t limit, bool appended,
                                              std::size_t& at) {
        const std::size_t half = appended ? limit : list.size() / 2;
        List upper(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(half)),
                   std::make_move_iterator(list.end()));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(half), list.end());
        if (appended) list.shrink_to_fit();
        if (at >= half) at -= half;
        return {std::move(upper), half};
    }

    // Puts the value at the key's place unless the key is there; gives its position.
    template <class Make>
    std::pair<iterator, bool> insert_with(const Key& key, Make make) {
        const auto& list = groups();
        // A load in key order puts every value after the last: one comparison finds its place.
        Position at = !list.lasts.empty() && less_(list.lasts.back(), key) ? end_position()
                                                                           : locate(key, false);
        if (at.group < list.list.size() &&
            !less_(key, key_of(value_of(chunk_at(at).items[at.pos]))))
            return {iterator(this, at), false};
        Slot value = make();
        // The key argument may be the value itself, moved into it.
        const Key& new_key = key_of(value_of(value));
        auto& all = edit_groups();
        if (all.list.empty()) {
            auto group = std::make_shared<Group>();
            group->chunks.push_back(std::make_shared<Chunk>());
            group->lasts.push_back(new_key);
            all.list.push_back(std::move(group));
            all.lasts.push_back(new_key);
            at = {};
        } else if (at.group == all.list.size()) {
            at.group = all.list.size() - 1;
            at.chunk = all.list[at.group]->chunks.size() - 1;
            at.pos = all.list[at.group]->chunks[at.chunk]->items.size();
        }
        const std::size_t in_group = at.group;
        Group& group = edit_group(at.group);
        auto& items = edit_chunk(at).items;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at.pos), std::move(value));
        ++size_;
        if (at.pos + 1 == items.size()) group.lasts[at.chunk] = key_of(value_of(items.back()));
        const bool last_group = at.group + 1 == all.list.size();
        if (items.size() > kMaxChunk) {
            const bool appended =
                last_group && at.chunk + 1 == group.chunks.size() && at.pos + 1 == items.size();
            std::size_t pos = at.pos;
            auto [upper, half] = split(items, kMaxChunk, appended, pos);
            auto chunk = std::make_shared<Chunk>();
            chunk->items = std::move(upper);
            const auto next = static_cast<std::ptrdiff_t>(at.chunk) + 1;
            group.lasts.insert(group.lasts.begin() + next, last_key(*chunk));
            group.lasts[at.chunk] = key_of(value_of(items.back()));
            group.chunks.insert(group.chunks.begin() + next, std::move(chunk));
            if (at.pos >= half) ++at.chunk;
            at.pos = pos;
        }
        if (group.chunks.size() > kMaxGroup) {
            const bool appended = last_group && at.chunk + 1 == group.chunks.size() &&
                                  at.pos + 1 == chunk_at(at).items.size();
            std::size_t chunk = at.chunk;
            std::size_t unused = 0;
            auto [upper, half] = split(group.chunks, kMaxGroup, appended, chunk);
            auto next = std::make_shared<Group>();
            next->chunks = std::move(upper);
            next->lasts = split(group.lasts, kMaxGroup, appended, unused).first;
            const auto after = static_cast<std::ptrdiff_t>(at.group) + 1;
            all.lasts.insert(all.lasts.begin() + after, next->lasts.back());
            all.list.insert(all.list.begin() + after, std::move(next));
            if (at.chunk >= half) ++at.group;
            at.chunk = chunk;
        }
        all.lasts[in_group] = group.lasts.back();
        return {iterator(this, at), true};
    }

    iterator erase_at(Position at) {
        auto& all = edit_groups();
        Group& group = edit_group(at.group);
        auto& items = edit_chunk(at).items;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at.pos));
        --size_;
        const auto chunk_index = static_cast<std::ptrdiff_t>(at.chunk);
        if (items.empty()) {
            group.chunks.erase(group.chunks.begin() + chunk_index);
            group.lasts.erase(group.lasts.begin() + chunk_index);
            if (group.chunks.empty()) {
                const auto group_at = static_cast<std::ptrdiff_t>(at.group);
                all.list.erase(all.list.begin() + group_at);
                all.lasts.erase(all.lasts.begin() + group_at);
                return {this, Position{at.group, 0, 0}};
            }
            fold_thin_group(all, group, at.group);
            all.lasts[at.group] = group.lasts.back();
            if (at.chunk == group.chunks.size()) return {this, Position{at.group + 1, 0, 0}};
            return {this, Position{at.group, at.chunk, 0}};
        }
        if (at.pos == items.size()) group.lasts[at.chunk] = key_of(value_of(items.back()));
        // Folds a thin chunk into the next one of its group, so that erasing keeps chunks
        // reasonably full.
        if (at.chunk + 1 < group.chunks.size() &&
            items.size() + group.chunks[at.chunk + 1]->items.size() <= kMaxChunk / 2) {
            const auto& next = group.chunks[at.chunk + 1]->items;
            items.insert(items.end(), next.begin(), next.end());
            group.chunks.erase(group.chunks.begin() + chunk_index + 1);
            group.lasts.erase(group.lasts.begin() + chunk_index);
            fold_thin_group(all, group, at.group);
        }
        all.lasts[at.group] = group.lasts.back();
        if (at.pos < items.size()) return {this, at};
        if (at.chunk + 1 < group.chunks.size()) return {this, Position{at.group, at.chunk + 1, 0}};
        return {this, Position{at.group + 1, 0, 0}};
    }

    // Folds the next group into a thin one, so that erasing keeps groups reasonably full.
    // Positions in `group` stay as they were.
    static void fold_thin_group(Groups& all, Group& group, std::size_t index) {
        if (index + 1 >= all.list.size()) return;
        const Group& next = *all.list[index + 1];
        if (group.chunks.size() + next.chunks.size() > kMaxGroup / 2) return;
        group.chunks.insert(group.chunks.end(), next.chunks.begin(), next.chunks.end());
        group.lasts.insert(group.lasts.end(), next.lasts.begin(), next.lasts.end());
        const auto after = static_cast<std::ptrdiff_t>(index) + 1;
        all.list.erase(all.list.begin() + after);
        all.lasts.erase(all.lasts.begin() + after);
    }

    std::shared_ptr<Groups> groups_;
    size_type size_ = 0;
    [[no_unique_address]] Compare less_;
};

}  // namespace persistent_detail

// An ordered map whose copies share their entries (see SortedStore): copying is one pointer,
// and a write after a copy clones only the entry it writes and the pointers around it. Iterates
// in ascending key order like std::map; references and iterators stay valid until the next
// write.
template <class K, class V, class Compare = std::less<K>>
class PersistentMap : public persistent_detail::SortedStore<K, std::pair<const K, V>,
                                                            persistent_detail::FirstOf, Compare> {
    using Base = persistent_detail::SortedStore<K, std::pair<const K, V>,
                                                persistent_detail::FirstOf, Compare>;

  public:
    using mapped_type = V;
    using Base::begin;
    using Base::end;
    using Base::find;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::value_type;

    PersistentMap() = default;
    PersistentMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) insert(item);
    }
    template <class It>
    PersistentMap(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    PersistentMap(const std::map<K, V, Compare>& items)
        : PersistentMap(items.begin(), items.end()) {}
    friend bool operator==(const PersistentMap& a, const std::map<K, V, Compare>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Writable access: the entries handed out are private to this copy.
    iterator begin() { return {this, {}}; }
    iterator end() { return {this, this->end_position()}; }
    iterator find(const K& key) {
        auto it = std::as_const(*this).find(key);
        return {this, it.at_};
    }
    const V& at(const K& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("PersistentMap::at");
        return it->second;
    }
    V& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("PersistentMap::at");
        return it->second;
    }
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        return this->insert_with(key, [&] {
            return std::make_shared<value_type>(std::piecewise_construct,
                                                std::forward_as_tuple(key),
                                                std::forward_as_tuple(std::forward<Args>(args)...));
        });
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args) {
        return try_emplace(key, std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> insert(value_type item) {
        const K key = item.first;
        return this->insert_with(key,
                                 [&] { return std::make_shared<value_type>(std::move(item)); });
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
        auto result = try_emplace(key, std::forward<M>(value));
        if (!result.second) result.first->second = std::forward<M>(value);
        return result;
    }
};

// An ordered set with the same sharing as PersistentMap.
template <class T, class Compare = std::less<T>>
class PersistentSet
    : public persistent_detail::SortedStore<T, T, persistent_detail::Itself, Compare> {
    using Base = persistent_detail::SortedStore<T, T, persistent_detail::Itself, Compare>;

  public:
    using typename Base::const_iterator;
    using typename Base::value_type;

    PersistentSet() = default;
    const_iterator erase(const_iterator it) { return Base::erase(it); }
    const_iterator erase(const_iterator first, const_iterator last) {
        return Base::erase(first, last);
    }
    typename Base::size_type erase(const T& value) { return Base::erase(value); }
    PersistentSet(std::initializer_list<T> items) {
        for (const auto& item : items) insert(item);
    }
    template <class It>
    PersistentSet(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    PersistentSet(const std::set<T, Compare>& items) : PersistentSet(items.begin(), items.end()) {}
    friend bool operator==(const PersistentSet& a, const std::set<T, Compare>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    std::pair<const_iterator, bool> insert(T value) {
        auto [it, inserted] = this->insert_with(value, [&] { return std::move(value); });
        return {const_iterator(it), inserted};
    }
};

template <class K, class V, class C, class Pred>
std::size_t erase_if(PersistentMap<K, V, C>& map, Pred pred) {
    return map.erase_if(pred);
}
template <class T, class C, class Pred>
std::size_t erase_if(PersistentSet<T, C>& set, Pred pred) {
    return set.erase_if(pred);
}

}  // namespace karvo::core
