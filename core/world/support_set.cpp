/*
 * Keeps support edges in one ordered set and mirrors them into two indexes: (subject, observation)
 * pairs for every edge and (address, observation, entity) tuples for locator edges. Every insert
 * and erase goes through index or unindex, which keep both indexes equal to the edge set and
 * record the subject in touched_. Lookups by subject or address seek their index with the smallest
 * id as lower bound and walk only the matching run. from_sorted builds the same state in bulk from
 * edges already in order.
 */
#include "core/world/support_set.hpp"

#include <algorithm>
#include <iterator>

namespace karvo::core {

std::pair<SupportSet::const_iterator, bool> SupportSet::insert(const SupportEdge& edge) {
    // Only a new edge is indexed, so inserting an existing edge leaves the indexes and touched_ as
    // they were.
    auto [it, inserted] = edges_.insert(edge);
    if (inserted) index(edge);
    return {it, inserted};
}

SupportSet::const_iterator SupportSet::erase(const_iterator it) {
    // Unindexed first, while the iterator still points at a live edge.
    unindex(*it);
    return edges_.erase(it);
}

SupportSet::size_type SupportSet::erase(const SupportEdge& edge) {
    auto it = edges_.find(edge);
    if (it == edges_.end()) return 0;
    erase(it);
    return 1;
}

SupportSet::const_iterator SupportSet::erase(const_iterator first, const_iterator last) {
    // Positions shift as edges go: erase as many as the range holds, each at the first one.
    auto n = std::distance(first, last);
    // Returns the position after the last erased edge.
    for (; n > 0; --n) first = erase(first);
    return first;
}

void SupportSet::clear() {
    // Each removed subject is marked touched, and touched_ itself is kept, so take_touched still
    // reports them.
    for (const auto& edge : edges_) touched_.insert(edge.subject);
    edges_.clear();
    by_subject_.clear();
    by_address_.clear();
}

std::pair<SupportSet::const_iterator, SupportSet::const_iterator> SupportSet::of_observation(
    ObservationId o) const {
    // The smallest subject: the entity kind comes first, ids start above zero.
    const auto first = edges_.lower_bound(SupportEdge{EntityId{}, o});
    auto last = first;
    while (last != edges_.end() && last->observation == o) ++last;
    return {first, last};
}

std::vector<ObservationId> SupportSet::observations_of(const SupportSubject& subject) const {
    std::vector<ObservationId> out;
    // by_subject_ orders by subject, then observation, so seeking with the smallest observation id
    // lands on the subject's first pair.
    for (auto it = by_subject_.lower_bound({subject, ObservationId{}});
         it != by_subject_.end() && it->first == subject; ++it) {
        out.push_back(it->second);
    }
    return out;
}

std::vector<ObservationId> SupportSet::erase_subject(const SupportSubject& subject) {
    // The list is taken first because each erase edits by_subject_, the index being read.
    std::vector<ObservationId> observations = observations_of(subject);
    for (ObservationId o : observations) erase(SupportEdge{subject, o});
    return observations;
}

bool SupportSet::names(const SupportSubject& subject) const {
    auto it = by_subject_.lower_bound({subject, ObservationId{}});
    return it != by_subject_.end() && it->first == subject;
}

std::vector<std::pair<ObservationId, IpAddr>> SupportSet::locators_of(EntityId entity) const {
    std::vector<std::pair<ObservationId, IpAddr>> out;
    // Locator subjects order by entity, then address; the smallest address starts the range.
    for (auto it = by_subject_.lower_bound({LocatorSubject{entity, IpAddr{}}, ObservationId{}});
         it != by_subject_.end(); ++it) {
        const auto* locator = std::get_if<LocatorSubject>(&it->first);
        // The first pair that is not a locator of this entity ends the run.
        if (!locator || locator->entity != entity) break;
        out.emplace_back(it->second, locator->ip);
    }
    // Sorted by observation, then address.
    std::sort(out.begin(), out.end());
    return out;
}

std::pair<PersistentSet<SupportSet::AddressEdge>::const_iterator,
          PersistentSet<SupportSet::AddressEdge>::const_iterator>
SupportSet::at_address(const IpAddr& ip) const {
    // Both ends by search: an address that thousands of entities share is not walked.
    constexpr u128 kMost = ~u128{0};
    return {by_address_.lower_bound({ip, ObservationId{}, EntityId{}}),
            by_address_.upper_bound({ip, ObservationId{kMost}, EntityId{kMost}})};
}

SupportSet SupportSet::from_sorted(const std::vector<SupportEdge>& edges) {
    SupportSet out;
    std::vector<std::pair<SupportSubject, ObservationId>> by_subject;
    std::vector<AddressEdge> by_address;
    by_subject.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const SupportEdge& edge = edges[i];
        // Only adjacent repeats are skipped, so the input must be sorted for duplicates to go;
        // example: edges A, A, B insert A and B.
        if (i > 0 && edge == edges[i - 1]) continue;
        out.edges_.insert(edge);
        by_subject.emplace_back(edge.subject, edge.observation);
        if (const auto* locator = std::get_if<LocatorSubject>(&edge.subject)) {
            by_address.emplace_back(locator->ip, edge.observation, locator->entity);
        }
    }
    std::sort(by_subject.begin(), by_subject.end());
    for (auto& entry : by_subject) out.by_subject_.insert(std::move(entry));
    std::sort(by_address.begin(), by_address.end());
    for (auto& entry : by_address) out.by_address_.insert(std::move(entry));
    // by_subject is in subject order: each subject is marked once, at the end.
    for (const auto& [subject, observation] : by_subject) {
        // A subject with several observations appears several times in a row; comparing against
        // the last element marks it once, and inserting at the end keeps the insert cheap.
        if (out.touched_.empty() || *std::prev(out.touched_.end()) < subject) {
            out.touched_.insert(out.touched_.end(), subject);
        }
    }
    return out;
}

void SupportSet::index(const SupportEdge& edge) {
    by_subject_.insert({edge.subject, edge.observation});
    if (const auto* locator = std::get_if<LocatorSubject>(&edge.subject)) {
        by_address_.insert({locator->ip, edge.observation, locator->entity});
    }
    // An edge added and later removed still leaves its subject in touched_.
    touched_.insert(edge.subject);
}

void SupportSet::unindex(const SupportEdge& edge) {
    by_subject_.erase({edge.subject, edge.observation});
    if (const auto* locator = std::get_if<LocatorSubject>(&edge.subject)) {
        by_address_.erase({locator->ip, edge.observation, locator->entity});
    }
    touched_.insert(edge.subject);
}

}  // namespace karvo::core
