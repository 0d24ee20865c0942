/*
 * Turns the capability facts of one observation into capability records, endpoints and support
 * edges for an entity. ingest_support is the entry point. It collects the edges this observation
 * held, builds the wanted edges (the entity, each locator, and each capability and its endpoints
 * through ingest_capability), writes only the difference, and then deletes capabilities that were
 * left without support. ingest_capability resolves the fact's normalised key in this order: a
 * manual claim, an identity already on the entity, a single other-protocol partner, or a new
 * record. Look-ups go through world.capability_index(), which folds in earlier writes on each
 * call.
 */
#include "core/world/capability_ingest.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/unicode.hpp"
#include "core/facts/endpoint_facts.hpp"
#include "core/policy/service_policy.hpp"
#include "core/world/merge_rules.hpp"
#include "core/world/sort_orders.hpp"

namespace karvo::core {
namespace {

bool holds(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

template <class Endpoints>
bool all_web(const Endpoints& endpoints) {
    // True for an empty range, so a caller that needs at least one endpoint checks emptiness
    // itself.
    return std::all_of(endpoints.begin(), endpoints.end(),
                       [](const auto& e) { return e.scheme == "http" || e.scheme == "https"; });
}

// build_endpoint gets no host, so endpoints reached at different addresses with the same scheme,
// port and path give the same shape.
EndpointKey shape_of(EntityId entity, std::string_view scheme, std::optional<std::uint16_t> port,
                     const std::optional<std::string>& path) {
    std::optional<std::string_view> p;
    if (path) p = *path;
    return build_endpoint(entity.value, scheme, port, p);
}

// Whether the kinds of an existing capability and a fact may be one service: equal and known,
// or a gateway's administration page paired with a plain web page.
bool kinds_pair(const Capability& capability, const CapabilityFact& fact, std::string_view key) {
    // Unknown on either side never pairs, so an untyped fact cannot attach to another protocol's
    // capability.
    if (capability.kind == CapabilityKind::Unknown || fact.kind == CapabilityKind::Unknown) {
        return false;
    }
    if (capability.kind == fact.kind) return true;
    const auto& ids = capability.identities;
    // Example: an Application capability whose endpoints are all http or https may take an
    // Administration fact when the fact's key names a gateway device type.
    if (capability.kind == CapabilityKind::Application &&
        fact.kind == CapabilityKind::Administration) {
        return is_gateway_device_type(key) && !capability.endpoints.empty() &&
               all_web(capability.endpoints);
    }
    // The reverse pairing needs a gateway type among the capability's identities and only web
    // endpoints in the fact.
    if (capability.kind == CapabilityKind::Administration &&
        fact.kind == CapabilityKind::Application) {
        return std::any_of(ids.begin(), ids.end(),
                           [](const std::string& i) { return is_gateway_device_type(i); }) &&
               all_web(fact.endpoints);
    }
    return false;
}

// Whether the existing capability is the fact's service seen through another protocol.
bool is_candidate(const Capability& capability, const CapabilityFact& fact, std::string_view key,
                  EntityId entity, const std::vector<EndpointKey>& shapes) {
    const auto& ids = capability.identities;
    const std::string_view family = source_family(key);
    // When every identity comes from the key's own source family, the capability is that same
    // protocol's view and so is no partner; all_of is also true for an empty list.
    const bool same_family_only = std::all_of(
        ids.begin(), ids.end(), [&](const std::string& i) { return source_family(i) == family; });
    if (ids.empty() || same_family_only) return false;
    if (is_manual_identity(key) &&
        std::any_of(ids.begin(), ids.end(), [](const std::string& i) { return is_manual_identity(i); })) {
        return false;
    }
    if (!kinds_pair(capability, fact, key)) return false;
    // A single capability endpoint whose shape equals a fact endpoint's shape is enough.
    return std::any_of(capability.endpoints.begin(), capability.endpoints.end(),
                       [&](const Endpoint& e) {
                           const EndpointKey shape = shape_of(entity, e.scheme, e.port, e.path);
                           return std::find(shapes.begin(), shapes.end(), shape) != shapes.end();
                       });
}

// The one capability of the entity that is this service under another protocol; none when
// there is none or more than one.
Capability* other_protocol_partner(World& world, EntityId entity, const CapabilityFact& fact,
                                   std::string_view key) {
    if (fact.endpoints.empty()) return nullptr;
    std::vector<EndpointKey> shapes;
    for (const auto& e : fact.endpoints)
        shapes.push_back(shape_of(entity, e.scheme, e.port, e.path));
    std::optional<CapabilityId> found;
    for (CapabilityId id : world.capability_index().owned_by(entity)) {
        auto held = std::as_const(world.capabilities).find(id);
        if (held == world.capabilities.end()) continue;
        if (!is_candidate(held->second, fact, key, entity, shapes)) continue;
        // A second candidate makes the match ambiguous, so none is chosen.
        if (found) return nullptr;
        found = id;
    }
    return found ? &world.capabilities.at(*found) : nullptr;
}

// A "manual:" key already held by some capability: the entity's own is refreshed, another
// entity's is taken over when the key is all it has, and otherwise loses that key. Gives the
// claimed capability, or none to go on with the ordinary search.
Capability* claim_manual(World& world, EntityId entity, const CapabilityFact& fact,
                         const std::string& key, bool& changed) {
    // Only the holder with the smallest id is consulted.
    const auto id = world.capability_index().first_manual_holder(key);
    if (!id) return nullptr;
    Capability& capability = world.capabilities.at(*id);
    // Example: another entity's capability with identities {manual:x, snmp:y} loses manual:x and
    // stays where it is; one holding only {manual:x} moves to this entity.
    if (capability.entity_id != entity && capability.identities.size() > 1) {
        std::erase(capability.identities, key);
        promote_manual_identity(capability);
        return nullptr;
    }
    capability.entity_id = entity;
    changed = refresh_capability(world.capabilities, *id, fact);
    return &capability;
}

// Writes the capability only when the fact changes it, so that a repeated report leaves the
// record (and the copy a snapshot shares) alone.
CapabilityId find_or_create(World& world, EntityId entity, const CapabilityFact& fact,
                            const std::string& key, bool& changed) {
    // First choice: a capability of this entity that already carries the key. Its kind is only
    // filled in when Unknown, and a known kind is never overwritten.
    for (CapabilityId id : world.capability_index().owned_by(entity)) {
        auto held = std::as_const(world.capabilities).find(id);
        if (held == world.capabilities.end() || !holds(held->second.identities, key)) continue;
        if (held->second.kind == CapabilityKind::Unknown && fact.kind != CapabilityKind::Unknown) {
            world.capabilities.at(id).kind = fact.kind;
            changed = true;
        }
        return id;
    }
    // Second choice: the single partner adopts the key as an extra identity, and Application is
    // raised to Administration when the fact says so.
    if (Capability* partner = other_protocol_partner(world, entity, fact, key)) {
        if (!holds(partner->identities, key)) {
            partner->identities.push_back(key);
            changed = true;
        }
        if (partner->kind == CapabilityKind::Application &&
            fact.kind == CapabilityKind::Administration) {
            partner->kind = CapabilityKind::Administration;
            changed = true;
        }
        return partner->id;
    }
    // Last choice: a new record with a fresh id, keyed and named by the fact and marked current;
    // ingest_endpoints adds its endpoints afterwards.
    const CapabilityId id{world.take_id()};
    Capability& capability = world.capabilities[id];
    capability.id = id;
    capability.entity_id = entity;
    capability.natural_key = key;
    capability.identities = {key};
    capability.name = fact.name;
    capability.presence = Presence::Current;
    capability.kind = fact.kind;
    changed = true;
    return id;
}

// Endpoints are one endpoint only with the same stored scheme, host, port and path bytes.
bool matches_fact(const Endpoint& e, const EndpointFact& f) {
    // Service type, scope and locator are not part of an endpoint's identity; they are updated in
    // place on the matched endpoint.
    return e.scheme == f.scheme && e.host == f.host && e.port == f.port && e.path == f.path;
}

void ingest_endpoints(World& world, CapabilityId capability, const CapabilityFact& fact,
                      ObservationId observation, std::vector<SupportEdge>& edges, bool& changed) {
    for (const auto& f : fact.endpoints) {
        // Re-read on each round, because an earlier round may have appended and re-sorted the
        // vector, which invalidates old iterators.
        const auto& held = std::as_const(world.capabilities).at(capability).endpoints;
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const Endpoint& e) { return matches_fact(e, f); });
        EndpointId id;
        if (it != held.end()) {
            id = it->id;
            // Where the endpoint was reached from follows the latest report; not a change.
            const bool types_it = it->service_type.empty() && !f.service_type.empty();
            // Only a first non-empty service type counts as a change; a service type that is
            // already set is never replaced.
            if (it->locator != f.locator || it->scope != f.scope || types_it) {
                const auto at = static_cast<std::size_t>(it - held.begin());
                Endpoint& e = world.capabilities.at(capability).endpoints[at];
                e.locator = f.locator;
                e.scope = f.scope;
                if (types_it) {
                    e.service_type = f.service_type;
                    changed = true;
                }
            }
        } else {
            id = EndpointId{world.take_id()};
            Capability& c = world.capabilities.at(capability);
            c.endpoints.push_back(Endpoint{id, c.id, f.scheme, f.service_type, f.host, f.port,
                                           f.path, f.scope, f.locator});
            sort_endpoints_by_id(c.endpoints);
            changed = true;
        }
        // Every fact endpoint, whether new or existing, gets an edge from this observation, so it
        // stays supported.
        edges.push_back(SupportEdge{id, observation});
    }
}

void ingest_capability(World& world, EntityId entity, ObservationId observation,
                       const CapabilityFact& fact, std::vector<SupportEdge>& edges,
                       std::vector<WorldChange>& changes) {
    // Trimmed and lowercased first, so " Manual:X " and "manual:x" are one identity and the prefix
    // test sees the normalised form.
    const std::string key = unicode_lowercase(trim_white_space(fact.natural_key));
    bool changed = false;
    std::optional<CapabilityId> id;
    if (is_manual_identity(key)) {
        // A manual key that is already held is claimed first. When claim_manual strips the key
        // from another entity's capability, it returns none and the ordinary search follows.
        if (Capability* claimed = claim_manual(world, entity, fact, key, changed))
            id = claimed->id;
    }
    if (!id) {
        id = find_or_create(world, entity, fact, key, changed);
        // A manual capability found or made by the search is also refreshed from the fact, as a
        // claim would be.
        if (is_manual_identity(key)) {
            changed = refresh_capability(world.capabilities, *id, fact) || changed;
        }
    }
    edges.push_back(SupportEdge{*id, observation});
    ingest_endpoints(world, *id, fact, observation, edges, changed);
    if (changed) changes.push_back(WorldChange::capability_upserted(*id));
}

}  // namespace

// Drops a capability only when it has endpoints and every one of their service types is denied for
// the entity; one with no endpoints is kept. Entry capabilities are appended unfiltered.
std::vector<CapabilityFact> filter_capabilities(
    EntityId entity, std::span<const CapabilityFact> capabilities,
    std::span<const CapabilityFact> entry_capabilities) {
    std::vector<CapabilityFact> kept;
    for (const auto& c : capabilities) {
        const bool all_denied =
            !c.endpoints.empty() &&
            std::all_of(c.endpoints.begin(), c.endpoints.end(), [&](const EndpointFact& e) {
                return is_service_denied(entity, e.service_type);
            });
        if (!all_denied) kept.push_back(c);
    }
    kept.insert(kept.end(), entry_capabilities.begin(), entry_capabilities.end());
    return kept;
}

void ingest_support(World& world, EntityId entity, ObservationId observation,
                    std::span<const IdentityKey> keys, std::span<const LocatorFact> locators,
                    std::span<const CapabilityFact> capabilities,
                    std::vector<WorldChange>& changes) {
    // Edges are ordered by observation first, so this observation's edges are one run.
    std::vector<SupportEdge> held;
    std::vector<CapabilityId> previous;
    for (auto it = world.support.lower_bound(SupportEdge{EntityId{}, observation});
         it != world.support.end() && it->observation == observation; ++it) {
        held.push_back(*it);
        // The capabilities this observation supported before, checked at the end for losing their
        // last support.
        if (const auto* c = std::get_if<CapabilityId>(&it->subject)) previous.push_back(*c);
    }

    std::vector<SupportEdge> wanted;
    // An observation known only by address keys does not support the entity itself, only its
    // locators and capabilities.
    if (std::any_of(keys.begin(), keys.end(),
                    [](const IdentityKey& k) { return k.key_class != KeyClass::Address; })) {
        wanted.push_back(SupportEdge{entity, observation});
    }
    for (const auto& l : locators) {
        wanted.push_back(SupportEdge{LocatorSubject{entity, l.ip}, observation});
    }
    for (const auto& fact : capabilities)
        ingest_capability(world, entity, observation, fact, wanted, changes);

    // Only the edges that differ are written: a repeat usually derives the same ones, and an
    // edge taken out and put back would mark its subject and unshare the sets a published copy
    // holds.
    std::sort(wanted.begin(), wanted.end());
    // Duplicates arise when two facts resolve to the same capability or endpoint; set_difference
    // needs both ranges sorted.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<SupportEdge> gone;
    std::set_difference(held.begin(), held.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(gone));
    // An edge present in both held and wanted is never erased or reinserted.
    for (const auto& edge : gone) world.support.erase(edge);
    std::vector<SupportEdge> added;
    std::set_difference(wanted.begin(), wanted.end(), held.begin(), held.end(),
                        std::back_inserter(added));
    for (const auto& edge : added) world.support.insert(edge);

    // Example: a report that no longer lists capability 7 drops its edge above; if nothing else
    // supports 7, it is erased here.
    for (CapabilityId id : previous) {
        // Looked at before written: a repeat keeps the capabilities it supported.
        auto it = std::as_const(world.capabilities).find(id);
        if (it == world.capabilities.end() || world.is_subject_supported(id)) continue;
        const EntityId owner = it->second.entity_id;
        // Endpoint ids are copied out first, because the record and its endpoint list go away with
        // the erase.
        std::vector<EndpointId> endpoints;
        for (const auto& e : it->second.endpoints) endpoints.push_back(e.id);
        world.capabilities.erase(it);
        for (EndpointId e : endpoints) world.support.erase_subject(e);
        changes.push_back(WorldChange::capability_presence(id));
        changes.push_back(WorldChange::entity_upserted(owner));
    }
}

}  // namespace karvo::core
