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

// Sorted values in chunks of at most `kMaxChunk`, each value and each chunk behind a shared
// pointer, and the list of chunks shared too. A copy shares everything; a write clones only
// what another copy still holds: the chunk list (pointers only), the one chunk (pointers only)
// and the one value. So a copy costs one pointer, and the first write after it costs the chunk
// list plus one chunk, whatever the values' size. Iterators stay valid while the container is
// only read; any write may invalidate them (the one a write returns is valid).
template <class Key, class Value, class KeyOf, class Compare = std::less<Key>>
class SortedStore {
  public:
    using key_type = Key;
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

  protected:
    using Ptr = std::shared_ptr<Value>;
    struct Chunk {
        std::vector<Ptr> items;
    };
    using Chunks = std::vector<std::shared_ptr<Chunk>>;
    static constexpr std::size_t kMaxChunk = 64;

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
        basic_iterator(store_pointer store, std::size_t chunk, std::size_t pos)
            : store_(store), chunk_(chunk), pos_(pos) {}
        // A mutable iterator reads as a constant one.
        template <bool M = Mutable, class = std::enable_if_t<!M>>
        basic_iterator(const basic_iterator<true>& other)
            : store_(other.store_), chunk_(other.chunk_), pos_(other.pos_) {}

        reference operator*() const {
            if constexpr (Mutable)
                return store_->edit_at(chunk_, pos_);
            else
                return *store_->chunks()[chunk_]->items[pos_];
        }
        pointer operator->() const { return &**this; }
        basic_iterator& operator++() {
            if (++pos_ == store_->chunks()[chunk_]->items.size()) {
                ++chunk_;
                pos_ = 0;
            }
            return *this;
        }
        basic_iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        basic_iterator& operator--() {
            if (pos_ == 0) {
                --chunk_;
                pos_ = store_->chunks()[chunk_]->items.size() - 1;
            } else {
                --pos_;
            }
            return *this;
        }
        basic_iterator operator--(int) {
            auto old = *this;
            --*this;
            return old;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) {
            return a.chunk_ == b.chunk_ && a.pos_ == b.pos_;
        }

        // The position, for the containers themselves.
        store_pointer store_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t pos_ = 0;
    };
    using iterator = basic_iterator<true>;
    using const_iterator = basic_iterator<false>;

    SortedStore() = default;

    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks().size(), 0}; }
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
    const_iterator lower_bound(const Key& key) const {
        auto [chunk, pos] = locate(key, false);
        return {this, chunk, pos};
    }
    const_iterator upper_bound(const Key& key) const {
        auto [chunk, pos] = locate(key, true);
        return {this, chunk, pos};
    }

    void clear() {
        chunks_.reset();
        size_ = 0;
    }
    size_type erase(const Key& key) {
        auto it = find(key);
        if (it == end()) return 0;
        erase_at(it.chunk_, it.pos_);
        return 1;
    }
    template <bool M>
    iterator erase(basic_iterator<M> it) {
        return erase_at(it.chunk_, it.pos_);
    }
    template <bool M>
    iterator erase(basic_iterator<M> first, basic_iterator<M> last) {
        if (first == last) return {this, first.chunk_, first.pos_};
        // Positions move as values go: erase by key up to the last one's key.
        const bool to_end = last == end();
        std::vector<Key> keys;
        for (auto it = const_iterator(this, first.chunk_, first.pos_); it != last; ++it)
            keys.push_back(key_of(*it));
        for (const auto& key : keys) erase(key);
        if (to_end) return {this, chunks().size(), 0};
        auto [chunk, pos] = locate(keys.back(), true);
        return {this, chunk, pos};
    }

    // Erases every value the predicate holds for; gives how many.
    template <class Pred>
    size_type erase_if(Pred pred) {
        size_type n = 0;
        for (auto it = cbegin(); it != cend();) {
            if (pred(*it)) {
                it = erase_at(it.chunk_, it.pos_);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    // Whether the two copies still share every value, for tests and measurements.
    bool shares_with(const SortedStore& other) const { return chunks_ == other.chunks_; }

    friend bool operator==(const SortedStore& a, const SortedStore& b) {
        if (a.size_ != b.size_) return false;
        if (a.chunks_ == b.chunks_) return true;
        auto i = a.begin();
        for (auto j = b.begin(); j != b.end(); ++i, ++j)
            if (!(*i == *j)) return false;
        return true;
    }

  protected:
    static const Key& key_of(const Value& value) { return KeyOf{}(value); }

    const Chunks& chunks() const {
        static const Chunks none;
        return chunks_ ? *chunks_ : none;
    }

    // The first position whose key is not less than (or, `after`, greater than) the key.
    std::pair<std::size_t, std::size_t> locate(const Key& key, bool after) const {
        const auto& list = chunks();
        auto below = [&](const std::shared_ptr<Chunk>& chunk) {
            const Key& last = key_of(*chunk->items.back());
            return after ? !less_(key, last) : less_(last, key);
        };
        std::size_t lo = 0, hi = list.size();
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (below(list[mid]))
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == list.size()) return {lo, 0};
        const auto& items = list[lo]->items;
        auto pos = after ? std::upper_bound(
                               items.begin(), items.end(), key,
                               [&](const Key& k, const Ptr& v) { return less_(k, key_of(*v)); })
                         : std::lower_bound(
                               items.begin(), items.end(), key,
                               [&](const Ptr& v, const Key& k) { return less_(key_of(*v), k); });
        return {lo, static_cast<std::size_t>(pos - items.begin())};
    }

    Chunks& edit_chunks() {
        if (!chunks_)
            chunks_ = std::make_shared<Chunks>();
        else if (!sole_owner(chunks_))
            chunks_ = std::make_shared<Chunks>(*chunks_);
        return *chunks_;
    }
    Chunk& edit_chunk(std::size_t chunk) {
        auto& slot = edit_chunks()[chunk];
        if (!sole_owner(slot)) slot = std::make_shared<Chunk>(*slot);
        return *slot;
    }
    Value& edit_at(std::size_t chunk, std::size_t pos) {
        auto& slot = edit_chunk(chunk).items[pos];
        if (!sole_owner(slot)) slot = std::make_shared<Value>(*slot);
        return *slot;
    }

    // Puts the value at the key's place unless the key is there; gives its position.
    template <class Make>
    std::pair<iterator, bool> insert_with(const Key& key, Make make) {
        auto [chunk, pos] = locate(key, false);
        const auto& list = chunks();
        if (chunk < list.size() && pos < list[chunk]->items.size() &&
            !less_(key, key_of(*list[chunk]->items[pos])))
            return {iterator(this, chunk, pos), false};
        Ptr value = make();
        auto& all = edit_chunks();
        if (all.empty()) {
            all.push_back(std::make_shared<Chunk>());
            chunk = 0;
            pos = 0;
        } else if (chunk == all.size()) {
            chunk = all.size() - 1;
            pos = all[chunk]->items.size();
        }
        auto& items = edit_chunk(chunk).items;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(value));
        ++size_;
        if (items.size() > kMaxChunk) {
            // A value put after the last one (a load in key order) starts a new chunk and
            // leaves this one full; anywhere else the chunk splits in halves.
            const bool appended = chunk + 1 == all.size() && pos + 1 == items.size();
            const std::size_t half = appended ? kMaxChunk : items.size() / 2;
            auto upper = std::make_shared<Chunk>();
            upper->items.assign(std::make_move_iterator(items.begin() + half),
                                std::make_move_iterator(items.end()));
            items.resize(half);
            if (appended) items.shrink_to_fit();
            all.insert(all.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
            if (pos >= half) {
                ++chunk;
                pos -= half;
            }
        }
        return {iterator(this, chunk, pos), true};
    }

    iterator erase_at(std::size_t chunk, std::size_t pos) {
        auto& all = edit_chunks();
        auto& items = edit_chunk(chunk).items;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(pos));
        --size_;
        if (items.empty()) {
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(chunk));
            return {this, chunk, 0};
        }
        // Folds a thin chunk into the next one, so that erasing keeps chunks reasonably full.
        if (chunk + 1 < all.size() &&
            items.size() + all[chunk + 1]->items.size() <= kMaxChunk / 2) {
            const auto& next = all[chunk + 1]->items;
            items.insert(items.end(), next.begin(), next.end());
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(chunk) + 1);
        }
        if (pos == items.size()) return {this, chunk + 1, 0};
        return {this, chunk, pos};
    }

    std::shared_ptr<Chunks> chunks_;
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
    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, this->chunks().size(), 0}; }
    iterator find(const K& key) {
        auto it = std::as_const(*this).find(key);
        return {this, it.chunk_, it.pos_};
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
        auto [it, inserted] =
            this->insert_with(value, [&] { return std::make_shared<T>(std::move(value)); });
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
