#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/base/ids.hpp"
#include "core/base/persistent_map.hpp"

namespace karvo::core {

// An ordered map of world records that remembers which keys were written since it was last
// asked: the engine recomputes only what those records bear on, and the world actor compares
// only those records before and after a command. Reading never marks; every way to write does
// (iterating for writing marks every key). When `keep_before` is on, the value a key had
// before its first write since the last reset is kept as well. Copies share every record the
// other copy has not written since (see PersistentMap), so publishing a copy is cheap.
template <class K, class V>
class RecordMap {
  public:
    using map_type = PersistentMap<K, V>;
    using key_type = K;
    using mapped_type = V;
    using value_type = typename map_type::value_type;
    using iterator = typename map_type::iterator;
    using const_iterator = typename map_type::const_iterator;
    using size_type = typename map_type::size_type;

    RecordMap() = default;
    RecordMap(std::initializer_list<value_type> items) : map_(items) {}
    RecordMap(map_type items) : map_(std::move(items)) { touch_all(); }
    RecordMap(const std::map<K, V>& items) : RecordMap(map_type(items.begin(), items.end())) {}
    RecordMap& operator=(std::initializer_list<value_type> items) {
        return *this = map_type(items);
    }
    RecordMap& operator=(const std::map<K, V>& items) {
        return *this = map_type(items.begin(), items.end());
    }
    RecordMap& operator=(map_type items) {
        touch_all();
        map_ = std::move(items);
        touch_all();
        return *this;
    }

    // Reads. Iteration always yields const records, also on a mutable map.
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator cbegin() const { return map_.cbegin(); }
    const_iterator cend() const { return map_.cend(); }
    size_type size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    bool contains(const K& key) const { return map_.contains(key); }
    size_type count(const K& key) const { return map_.count(key); }
    const_iterator find(const K& key) const { return map_.find(key); }
    const V& at(const K& key) const { return map_.at(key); }
    const_iterator lower_bound(const K& key) const { return map_.lower_bound(key); }
    const_iterator upper_bound(const K& key) const { return map_.upper_bound(key); }
    const map_type& items() const { return map_; }
    operator const map_type&() const { return map_; }

    // Writes: each marks the key it may change.
    iterator find(const K& key) {
        auto it = map_.find(key);
        if (it != map_.end()) touch(key);
        return it;
    }
    V& at(const K& key) {
        touch(key);
        return map_.at(key);
    }
    V& operator[](const K& key) {
        touch(key);
        return map_[key];
    }
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        touch(key);
        return map_.try_emplace(key, std::forward<Args>(args)...);
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
        touch(key);
        return map_.insert_or_assign(key, std::forward<M>(value));
    }
    std::pair<iterator, bool> insert(value_type item) {
        touch(item.first);
        return map_.insert(std::move(item));
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args) {
        touch(key);
        return map_.emplace(key, std::forward<Args>(args)...);
    }
    size_type erase(const K& key) {
        if (!map_.contains(key)) return 0;
        touch(key);
        return map_.erase(key);
    }
    iterator erase(const_iterator it) {
        touch(it->first);
        return map_.erase(it);
    }
    iterator erase(iterator it) { return erase(const_iterator(it)); }
    void clear() {
        touch_all();
        map_.clear();
    }
    // Replaces every record without marking any, for a map whose dependants are built from
    // it afresh (a loaded world: its first presence pass looks at everything).
    void assign_unmarked(map_type items) {
        map_ = std::move(items);
        touched_.clear();
        pending_.clear();
        before_.clear();
    }
    // Every record for writing; marks them all.
    map_type& edit_all() {
        touch_all();
        return map_;
    }
    template <class Pred>
    size_type erase_if(Pred pred) {
        size_type n = 0;
        for (auto it = map_.cbegin(); it != map_.cend();) {
            if (pred(*it)) {
                touch(it->first);
                it = map_.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    // The keys written since the last call, in key order.
    std::set<K> take_touched() { return std::exchange(touched_, {}); }
    const std::set<K>& touched() const { return touched_; }
    // The same marks on a second channel, for an index kept beside the records; taking one
    // channel leaves the other. Kept only by a map made with `keeping_pending`.
    static RecordMap keeping_pending() {
        RecordMap map;
        map.keep_pending_ = true;
        return map;
    }
    std::set<K> take_pending() { return std::exchange(pending_, {}); }
    bool has_pending() const { return !pending_.empty(); }

    // Before-values: kept only while on; each key's value before its first write since the last
    // reset (none for a key that did not exist).
    void keep_before(bool on) {
        keep_before_ = on;
        before_.clear();
    }
    const std::map<K, std::optional<V>>& before() const { return before_; }
    void reset_before() { before_.clear(); }

    friend bool operator==(const RecordMap& a, const RecordMap& b) { return a.map_ == b.map_; }

  private:
    void touch(const K& key) {
        touched_.insert(key);
        if (keep_pending_) pending_.insert(key);
        if (!keep_before_ || before_.contains(key)) return;
        auto it = std::as_const(map_).find(key);
        before_.emplace(key, it == map_.cend() ? std::nullopt : std::optional<V>(it->second));
    }
    void touch_all() {
        for (const auto& [key, value] : std::as_const(map_)) touch(key);
    }

    map_type map_;
    std::set<K> touched_;
    std::set<K> pending_;
    bool keep_pending_ = false;
    bool keep_before_ = false;
    std::map<K, std::optional<V>> before_;
};

template <class K, class V, class Pred>
typename RecordMap<K, V>::size_type erase_if(RecordMap<K, V>& map, Pred pred) {
    return map.erase_if(pred);
}

}  // namespace karvo::core
