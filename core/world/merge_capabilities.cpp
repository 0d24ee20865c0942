/*
 * Folds one capability into another: the one with the higher id is removed, and its identities and
 * endpoints move into the lower id. The support edges of the removed capability are then moved
 * over to the kept id.
 */
#include <algorithm>
#include <vector>

#include "core/world/merge_rules.hpp"
#include "core/world/sort_orders.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

// Same scheme, host, port and path; the service type, scope and locator do not count.
bool same_endpoint(const Endpoint& a, const Endpoint& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path;
}

// An identity already held is skipped. An endpoint equal to a kept one by scheme, host, port and
// path is dropped; the others are re-pointed at the kept id. The list is re-sorted by id, and
// promote_manual_identity runs on the result.
void take_over(Capability& kept, Capability gone) {
    for (auto& identity : gone.identities) {
        if (std::find(kept.identities.begin(), kept.identities.end(), identity) ==
            kept.identities.end()) {
            kept.identities.push_back(std::move(identity));
        }
    }
    for (auto& endpoint : gone.endpoints) {
        const bool dup = std::any_of(kept.endpoints.begin(), kept.endpoints.end(),
                                     [&](const Endpoint& e) { return same_endpoint(e, endpoint); });
        if (dup) continue;
        endpoint.capability_id = kept.id;
        kept.endpoints.push_back(std::move(endpoint));
    }
    sort_endpoints_by_id(kept.endpoints);
    promote_manual_identity(kept);
}

}  // namespace

void World::merge_capabilities(CapabilityId a, CapabilityId b, std::vector<WorldChange>& changes) {
    if (a == b) return;
    // The lower id survives whatever the argument order; e.g. merging 9 into 4 or 4 into 9 both
    // keep 4.
    const CapabilityId kept_id = std::min(a, b);
    const CapabilityId gone_id = std::max(a, b);
    auto gone_it = capabilities.find(gone_id);
    if (gone_it == capabilities.end()) return;
    Capability gone = std::move(gone_it->second);
    capabilities.erase(gone_it);

    if (auto kept = capabilities.find(kept_id); kept != capabilities.end()) {
        take_over(kept->second, std::move(gone));
        changes.push_back(WorldChange::capability_upserted(kept_id));
    }

    // The support of the folded capability now speaks for the kept one.
    for (ObservationId o : support.erase_subject(gone_id)) support.insert({kept_id, o});
}

}  // namespace karvo::core
