#include <optional>
#include <utility>
#include <vector>

#include "core/world/merge_rules.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

std::optional<EntityKind> kind_of(const World& w, EntityId id) {
    auto it = w.entities.find(id);
    if (it == w.entities.end()) return std::nullopt;
    return it->second.kind;
}

std::int64_t order_of(const World& w, EntityId id) {
    auto it = w.entity_order.find(id);
    return it == w.entity_order.end() ? 0 : it->second;
}

std::vector<CapabilityId> capabilities_of(World& w, EntityId entity) {
    const auto& owned = w.capability_index().owned_by(entity);
    return {owned.begin(), owned.end()};
}

bool share_identity(const Capability& a, const Capability& b) {
    for (const auto& x : a.identities) {
        for (const auto& y : b.identities) {
            if (x == y) return true;
        }
    }
    return false;
}

// The survivor's first other capability with an identity text in common with `x`.
std::optional<CapabilityId> same_service(World& w, EntityId survivor, const Capability& x) {
    for (CapabilityId id : w.capability_index().owned_by(survivor)) {
        auto c = std::as_const(w.capabilities).find(id);
        if (c != w.capabilities.end() && id != x.id && share_identity(c->second, x)) return id;
    }
    return std::nullopt;
}

bool matches(const World& w, EntityId entity, CapabilityId a, CapabilityId b) {
    auto ia = w.capabilities.find(a);
    auto ib = w.capabilities.find(b);
    if (ia == w.capabilities.end() || ib == w.capabilities.end()) return false;
    return capabilities_match(entity, ia->second, ib->second);
}

// One fold of two of the survivor's capabilities that match each other and nothing else.
// False when there is none.
bool fold_one_duplicate(World& w, EntityId survivor, std::vector<WorldChange>& changes) {
    const auto list = capabilities_of(w, survivor);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CapabilityId c1 = list[i];
        std::size_t j = 0;
        while (j < list.size() && (j == i || !matches(w, survivor, c1, list[j]))) ++j;
        if (j == list.size()) continue;
        const CapabilityId c2 = list[j];
        bool another = false;
        for (std::size_t k = j + 1; k < list.size() && !another; ++k) {
            another = k != i && matches(w, survivor, c1, list[k]);
        }
        if (another) continue;
        int matches_of_c2 = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (k != j && matches(w, survivor, c2, list[k])) ++matches_of_c2;
        }
        if (matches_of_c2 != 1) continue;
        w.merge_capabilities(c1, c2, changes);
        return true;
    }
    return false;
}

}  // namespace

void World::merge_entities(EntityId first, EntityId second, std::vector<WorldChange>& changes) {
    if (first == second) return;
    // A device never merges with a site, nor an entity with a missing one.
    if (kind_of(*this, first) != kind_of(*this, second)) return;

    const bool second_older = order_of(*this, second) < order_of(*this, first);
    const EntityId survivor = second_older ? second : first;
    const EntityId absorbed = second_older ? first : second;

    if (auto it = entity_keys.find(absorbed); it != entity_keys.end()) {
        const std::set<IdentityKey> keys = it->second;
        for (const auto& key : keys) {
            unbind_identity_key(absorbed, key);
            bind_identity_key(survivor, key);
        }
    }

    for (const CapabilityId x : capabilities_of(*this, absorbed)) {
        auto it = std::as_const(capabilities).find(x);
        if (it == capabilities.end()) continue;
        const auto same = same_service(*this, survivor, it->second);
        // The capability moves before any fold, so that whichever of the two is kept (the
        // smaller id) stays with the device instead of with the absorbed entity. Written after
        // the look-up above, which brings the index up to date.
        capabilities.at(x).entity_id = survivor;
        if (same) {
            merge_capabilities(*same, x, changes);
        } else {
            changes.push_back(WorldChange::capability_upserted(x));
        }
    }

    while (fold_one_duplicate(*this, survivor, changes)) {
    }

    if (auto it = entities.find(absorbed); it != entities.end()) {
        Entity& e = it->second;
        e.absorbed_by = survivor;
        e.presence = Presence::Absent;
        e.identity_keys.clear();
        e.locators.clear();
    }
    entity_keys.erase(absorbed);

    changes.push_back(WorldChange::entity_merged(absorbed, survivor));
    changes.push_back(WorldChange::entity_upserted(survivor));
}

}  // namespace karvo::core
