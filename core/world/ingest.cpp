/*
 * Turns one observation into world changes. record_observation stores it or treats it as a repeat,
 * and facts are derived or reused when they fit the stored payload. A neighbour-tie observation
 * only ties a MAC. Otherwise the keys go to match_identity; for a manual source these include
 * asserted keys and entry services, plus a pin key when the user pinned it. act_on_match carries
 * out the answer by creating, attaching, merging or recording an ambiguity. The chosen entity then
 * gains aliases, a possible new name, and support for its keys, locators and filtered
 * capabilities. Every path ends with update_presence at the observation's last-seen time.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/identity_key_sort.hpp"
#include "core/facts/derive_facts.hpp"
#include "core/facts/naming.hpp"
#include "core/identity/match_identity.hpp"
#include "core/observe/fingerprint.hpp"
#include "core/policy/service_policy.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/capability_ingest.hpp"
#include "core/world/ingest_steps.hpp"

namespace karvo::core {
namespace {

bool has_class(const std::vector<IdentityKey>& keys, KeyClass c) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const IdentityKey& k) { return k.key_class == c; });
}

void add_keys(std::vector<IdentityKey>& keys, const std::vector<IdentityKey>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    sort_identity_keys(keys);
    // Sorting first puts equal keys side by side for dedup. For example, [Mac:a, Hostname:h] plus
    // [Mac:a] keeps each key once.
    dedup_identity_keys(keys);
}

// Evidence of nothing but denied services from a host without a lasting name (a random UUID
// host name, or addresses only) makes no device.
bool only_denied_services(const ObservedFacts& facts, const std::vector<IdentityKey>& keys,
                          const std::vector<CapabilityFact>& entry_capabilities,
                          const IdentityMatch& match) {
    // A manual entry's services, or no services at all, keep the observation.
    if (!entry_capabilities.empty() || facts.capabilities.empty()) return false;
    // Only an observation that would create a new entity is dropped. Evidence matching an existing
    // entity still lands there.
    if (!std::holds_alternative<Create>(match)) return false;
    for (const auto& c : facts.capabilities) {
        // A service without endpoints has nothing to be denied, so it keeps the observation.
        if (c.endpoints.empty()) return false;
        for (const auto& e : c.endpoints) {
            // The check is made with no entity, since none exists yet.
            if (!is_service_denied(std::nullopt, e.service_type)) return false;
        }
    }
    // all_of is true for an empty key list, so denied-only evidence with no keys is dropped as
    // well.
    return std::all_of(keys.begin(), keys.end(), [](const IdentityKey& k) {
        return k.key_class == KeyClass::Address ||
               (k.key_class == KeyClass::Hostname && is_uuid_text(k.value));
    });
}

void bind_keys(World& world, EntityId entity, const std::vector<IdentityKey>& keys) {
    for (const auto& k : keys) {
        // Address keys are never bound to an entity; addresses are carried as locators instead.
        if (k.key_class != KeyClass::Address) world.bind_identity_key(entity, k);
    }
}

EntityId create_entity(World& world, const Create& create, const ObservedFacts& facts,
                       const std::vector<IdentityKey>& keys, const Observation& observation,
                       std::vector<WorldChange>& changes) {
    const EntityId id{world.take_id()};
    const auto hint = best_name_hint(facts);
    // Records the first-seen second of the creating observation; this map is passed to
    // match_identity on later ingests.
    world.entity_order[id] = observation.first_seen_at.seconds;
    Entity& entity = world.entities[id];
    entity.id = id;
    entity.display_name = hint ? hint->text : default_entity_name(facts);
    entity.aliases = facts.aliases;
    entity.created_at = observation.first_seen_at;
    entity.kind = EntityKind::Device;
    entity.presence = Presence::Current;
    world.entity_keys[id] = {};
    changes.push_back(WorldChange::entity_upserted(id));
    // Site kind is decided from all the observation's keys, not only the ones bound below.
    if (has_class(keys, KeyClass::Site)) entity.kind = EntityKind::Site;
    bind_keys(world, id, create.keys);
    // A claimed key already held by another owner is recorded as a hostname collision between that
    // owner and the new entity.
    if (create.claim) {
        world.record_ambiguity(create.claim->key, AmbiguityReason::HostnameCollision,
                               {create.claim->owner, id}, changes);
    }
    return id;
}

// Carries out the identity answer; gives the entity the observation describes, if any.
std::optional<EntityId> act_on_match(World& world, const IdentityMatch& match,
                                     const ObservedFacts& facts,
                                     const std::vector<IdentityKey>& keys,
                                     const Observation& observation,
                                     std::vector<WorldChange>& changes) {
    if (const auto* create = std::get_if<Create>(&match)) {
        return create_entity(world, *create, facts, keys, observation, changes);
    }
    if (const auto* attach = std::get_if<Attach>(&match)) {
        bind_keys(world, attach->entity, attach->keys);
        if (const auto& a = attach->ambiguity) {
            world.record_ambiguity(a->key(), a->reason, a->entities, changes);
        }
        changes.push_back(WorldChange::entity_upserted(attach->entity));
        return attach->entity;
    }
    if (const auto* merge = std::get_if<Merge>(&match)) {
        // Each absorbed entity is merged into the survivor before the remaining keys are bound to
        // it.
        for (EntityId other : merge->absorbed)
            world.merge_entities(merge->survivor, other, changes);
        bind_keys(world, merge->survivor, merge->keys);
        return merge->survivor;
    }
    // An ambiguous answer records the conflict and yields no entity, so nothing else from the
    // observation is applied.
    if (const auto* ambiguous = std::get_if<Ambiguous>(&match)) {
        const auto& a = ambiguous->ambiguity;
        world.record_ambiguity(a.key(), a.reason, a.entities, changes);
    }
    return std::nullopt;
}

void add_aliases(World& world, EntityId id, const std::vector<std::string>& aliases) {
    // Looked at before written: a repeat brings the aliases the entity already holds.
    auto it = std::as_const(world.entities).find(id);
    if (it == world.entities.end()) return;
    const auto& seen = it->second.aliases;
    const bool all_held = std::all_of(aliases.begin(), aliases.end(), [&](const std::string& a) {
        return std::find(seen.begin(), seen.end(), a) != seen.end();
    });
    if (all_held) return;
    auto& held = world.entities.at(id).aliases;
    for (const auto& alias : aliases) {
        // Only aliases not yet held are appended, in incoming order.
        if (std::find(held.begin(), held.end(), alias) == held.end()) held.push_back(alias);
    }
}

}  // namespace

namespace {

// `Incoming` is an Observation taken over, or one only read: a repeat keeps nothing of it but
// its times, so a caller holding the observation elsewhere need not copy it.
template <class Incoming>
void ingest_fingerprinted_as(World& world, Incoming&& incoming, const std::string& fingerprint,
                             std::vector<WorldChange>& changes, ObservedFacts* derived) {
    const Timestamp now = incoming.last_seen_at;
    const ObservationId incoming_id = incoming.id;
    bool stored_new = false;
    const ObservationId id = record_observation(world, std::forward<Incoming>(incoming),
                                                fingerprint, changes, &stored_new);
    const Observation& observation = std::as_const(world.observations).at(id);

    // Facts derived ahead from the incoming payload hold when the stored one is that payload: a
    // repeat of another observation with the same fingerprint may spell it otherwise. (A repeat
    // leaves the incoming observation as it was.)
    const bool derived_holds =
        derived && (stored_new || id == incoming_id || observation.payload == incoming.payload);
    ObservedFacts facts = derived_holds ? std::move(*derived) : derive_facts(observation.payload);
    // A neighbour tie only links a MAC; it creates and attaches no entity.
    if (is_neighbor_tie(observation, facts)) {
        tie_neighbor_mac(world, facts, changes);
        world.update_presence(now, changes);
        return;
    }

    std::vector<IdentityKey> keys = facts.keys;
    std::vector<CapabilityFact> entry_capabilities;
    if (observation.source == "manual") {
        add_keys(keys, facts.asserted_keys);
        entry_capabilities = facts.manual_capabilities;
    } else {
        // Only a manual entry may name a site.
        facts.site_host.reset();
    }
    // The pin key's value is the payload fingerprint, so a repeat of the same payload carries the
    // same key and matches the entity that holds it.
    if (facts.user_pin) add_keys(keys, {IdentityKey{KeyClass::Pin, fingerprint}});

    const IdentityMatch match = match_identity(world.key_owners, world.entity_keys,
                                               world.separations, world.entity_order, keys);
    if (only_denied_services(facts, keys, entry_capabilities, match)) {
        world.update_presence(now, changes);
        return;
    }
    const auto entity = act_on_match(world, match, facts, keys, observation, changes);
    if (!entity) {
        world.update_presence(now, changes);
        return;
    }

    // Filtering needs the entity's id, so it waits until the match has been carried out.
    const auto capabilities = filter_capabilities(*entity, facts.capabilities, entry_capabilities);
    add_aliases(world, *entity, facts.aliases);
    rename_from_hints(world, *entity, facts, changes);
    // Support is built from the full key list, including asserted and pin keys.
    ingest_support(world, *entity, id, keys, facts.locators, capabilities, changes);
    world.update_presence(now, changes);
}

}  // namespace

void ingest_fingerprinted(World& world, Observation&& incoming, const std::string& fingerprint,
                          std::vector<WorldChange>& changes, ObservedFacts* derived) {
    ingest_fingerprinted_as(world, std::move(incoming), fingerprint, changes, derived);
}

void ingest_fingerprinted(World& world, const Observation& incoming, const std::string& fingerprint,
                          std::vector<WorldChange>& changes, ObservedFacts* derived) {
    ingest_fingerprinted_as(world, incoming, fingerprint, changes, derived);
}

void World::ingest_observation(Observation incoming, std::vector<WorldChange>& changes) {
    const std::string fingerprint = observation_fingerprint(incoming.payload);
    // The fingerprint is taken before the move, since incoming must not be read afterwards.
    ingest_fingerprinted(*this, std::move(incoming), fingerprint, changes);
}

}  // namespace karvo::core
