#pragma once

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/persistent_map.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// The support edges in their order (observation first), with the same edges kept by subject
// and locator edges by address, so that the engine finds what a subject or an address rests on
// without a walk over every edge. Remembers the subjects whose edges changed since it was last
// asked. Copies share the edges (see PersistentSet).
class SupportSet {
  public:
    using set_type = PersistentSet<SupportEdge>;
    using const_iterator = set_type::const_iterator;
    using iterator = const_iterator;
    using value_type = SupportEdge;
    using size_type = set_type::size_type;
    // (address, observation, entity): one locator edge, in the edges' order for one address.
    using AddressEdge = std::tuple<IpAddr, ObservationId, EntityId>;

    SupportSet() = default;
    SupportSet(std::initializer_list<SupportEdge> edges) { insert(edges.begin(), edges.end()); }
    SupportSet(const set_type& edges) { insert(edges.begin(), edges.end()); }
    SupportSet(const std::set<SupportEdge>& edges) { insert(edges.begin(), edges.end()); }
    template <class It>
    SupportSet(It first, It last) {
        insert(first, last);
    }
    SupportSet& operator=(std::initializer_list<SupportEdge> edges) {
        clear();
        insert(edges.begin(), edges.end());
        return *this;
    }
    SupportSet& operator=(const set_type& edges) {
        clear();
        insert(edges.begin(), edges.end());
        return *this;
    }
    SupportSet& operator=(const std::set<SupportEdge>& edges) {
        clear();
        insert(edges.begin(), edges.end());
        return *this;
    }

    // The same set built from edges already in their order (repeats allowed): each index is
    // sorted once and appended, instead of one look-up per edge and index.
    static SupportSet from_sorted(const std::vector<SupportEdge>& edges);

    const_iterator begin() const { return edges_.begin(); }
    const_iterator end() const { return edges_.end(); }
    size_type size() const { return edges_.size(); }
    bool empty() const { return edges_.empty(); }
    bool contains(const SupportEdge& edge) const { return edges_.contains(edge); }
    size_type count(const SupportEdge& edge) const { return edges_.count(edge); }
    const_iterator find(const SupportEdge& edge) const { return edges_.find(edge); }
    const_iterator lower_bound(const SupportEdge& edge) const { return edges_.lower_bound(edge); }
    const_iterator upper_bound(const SupportEdge& edge) const { return edges_.upper_bound(edge); }
    const set_type& edges() const { return edges_; }
    operator const set_type&() const { return edges_; }

    std::pair<const_iterator, bool> insert(const SupportEdge& edge);
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    const_iterator erase(const_iterator it);
    size_type erase(const SupportEdge& edge);
    const_iterator erase(const_iterator first, const_iterator last);
    void clear();
    template <class Pred>
    size_type erase_if(Pred pred) {
        size_type n = 0;
        for (auto it = edges_.cbegin(); it != edges_.cend();) {
            if (pred(*it)) {
                it = erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }

    // The edges of one observation, in order.
    std::pair<const_iterator, const_iterator> of_observation(ObservationId o) const;
    // The observations behind one subject, in id order.
    std::vector<ObservationId> observations_of(const SupportSubject& subject) const;
    // Erases every edge naming the subject; gives their observations in id order.
    std::vector<ObservationId> erase_subject(const SupportSubject& subject);
    // Whether any edge names the subject.
    bool names(const SupportSubject& subject) const;
    // The locator edges of an entity as (observation, address), in the edges' order.
    std::vector<std::pair<ObservationId, IpAddr>> locators_of(EntityId entity) const;
    // The locator edges at one address, in the edges' order.
    std::pair<PersistentSet<AddressEdge>::const_iterator,
              PersistentSet<AddressEdge>::const_iterator>
    at_address(const IpAddr& ip) const;

    // The subjects whose edges were added or removed since the last call, in subject order.
    std::set<SupportSubject> take_touched() { return std::exchange(touched_, {}); }
    const std::set<SupportSubject>& touched() const { return touched_; }

    friend bool operator==(const SupportSet& a, const SupportSet& b) {
        return a.edges_ == b.edges_;
    }
    friend bool operator==(const SupportSet& a, const set_type& b) { return a.edges_ == b; }
    friend bool operator==(const SupportSet& a, const std::set<SupportEdge>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    void index(const SupportEdge& edge);
    void unindex(const SupportEdge& edge);

    set_type edges_;
    PersistentSet<std::pair<SupportSubject, ObservationId>> by_subject_;
    PersistentSet<AddressEdge> by_address_;
    std::set<SupportSubject> touched_;
};

template <class Pred>
SupportSet::size_type erase_if(SupportSet& support, Pred pred) {
    return support.erase_if(pred);
}

}  // namespace karvo::core
