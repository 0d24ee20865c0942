#include "core/store/from_stored_rows.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/observe/fingerprint.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

// The entity a support subject leads to, if any.
std::optional<EntityId> entity_of(const World& world, const SupportSubject& subject) {
    if (const auto* entity = std::get_if<EntityId>(&subject)) return *entity;
    if (const auto* locator = std::get_if<LocatorSubject>(&subject)) return locator->entity;
    if (const auto* capability = std::get_if<CapabilityId>(&subject)) {
        const auto it = world.capabilities.find(*capability);
        if (it == world.capabilities.end()) return std::nullopt;
        return it->second.entity_id;
    }
    const EndpointId endpoint = std::get<EndpointId>(subject);
    for (const auto& [id, capability] : world.capabilities) {
        for (const auto& e : capability.endpoints) {
            if (e.id == endpoint) return capability.entity_id;
        }
    }
    return std::nullopt;
}

// The first subject, in subject order, of an edge of the observation that leads to an entity.
std::optional<EntityId> alias_owner(const World& world, ObservationId observation) {
    // Edges are ordered by observation first, so this observation's edges are one run.
    const SupportEdge first{EntityId{}, observation};
    for (auto it = world.support.lower_bound(first);
         it != world.support.end() && it->observation == observation; ++it) {
        if (auto entity = entity_of(world, it->subject)) return entity;
    }
    return std::nullopt;
}

void bind_stored_keys(World& world) {
    for (const auto& [id, entity] : world.entities) {
        world.entity_order[id] = entity.created_at.seconds;
        if (!entity.is_active() || entity.identity_keys.empty()) continue;
        auto& keys = world.entity_keys[id];
        for (const auto& key : entity.identity_keys) {
            world.key_owners.insert_or_assign(key, id);
            keys.insert(key);
        }
    }
}

void index_live_observations(World& world, const Timestamp& now) {
    for (const auto& [id, observation] : world.observations) {
        if (!observation.is_live(now)) continue;
        world.active_index.insert_or_assign(
            std::pair{observation.source, observation_fingerprint(observation.payload)}, id);
    }
}

void restore_aliases(World& world) {
    std::vector<std::pair<EntityId, const std::string*>> found;
    for (const auto& [id, observation] : world.observations) {
        for (const auto& attribute : observation.payload) {
            const auto* alias = attribute_if<attr::UserAlias>(attribute);
            if (alias == nullptr) continue;
            if (auto owner = alias_owner(world, id)) found.emplace_back(*owner, &alias->alias);
        }
    }
    for (const auto& [owner, alias] : found) {
        const auto entity = world.entities.find(owner);
        if (entity == world.entities.end()) continue;
        auto& aliases = entity->second.aliases;
        if (std::find(aliases.begin(), aliases.end(), *alias) == aliases.end()) {
            aliases.push_back(*alias);
        }
    }
}

// Raises next_id past every id the rows use.
void repair_next_id(World& world) {
    u128 largest = 0;
    bool any = false;
    auto consider = [&](u128 id) {
        largest = any ? std::max(largest, id) : id;
        any = true;
    };
    for (const auto& [id, o] : world.observations) consider(id.value);
    for (const auto& [id, e] : world.entities) consider(id.value);
    for (const auto& [id, capability] : world.capabilities) {
        consider(id.value);
        for (const auto& endpoint : capability.endpoints) consider(endpoint.id.value);
    }
    if (any && largest >= world.next_id) world.next_id = largest + 1;
}

}  // namespace

World from_stored_rows(StoredRows rows, const Timestamp& now, const RunJobs& run) {
    World world;
    world.next_id = rows.next_id == 0 ? 1 : rows.next_id;
    world.revision = rows.revision;
    world.ambiguities = std::move(rows.ambiguities);
    // Unmarked: the index and bindings are built below, and the first presence pass of a
    // loaded world looks at every record anyway.
    world.entities.assign_unmarked(std::move(rows.entities));
    world.capabilities.assign_unmarked(std::move(rows.capabilities));
    world.observations.assign_unmarked(std::move(rows.observations));
    world.separations = std::move(rows.separations);

    // Each job reads records no job writes, and writes members of its own.
    const std::function<void()> jobs[] = {
        [&] {
            // In edge order, so that the set is built by appending.
            std::sort(rows.support.begin(), rows.support.end());
            world.support = SupportSet::from_sorted(rows.support);
        },
        [&] { bind_stored_keys(world); },
        [&] { index_live_observations(world, now); },
        [&] { world.index_all_capabilities(); },
    };
    run(jobs);
    restore_aliases(world);
    repair_next_id(world);
    return world;
}

}  // namespace karvo::core
