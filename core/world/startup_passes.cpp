/*
 * Repairs capability records at startup. One pass gives Unknown capabilities a kind when their
 * classified endpoints agree. The repair pass re-derives the natural keys of each non-manual
 * observation behind a capability edge, once per observation and in jobs that may run at once. It
 * then drops edges whose observation derives none of the capability's identities, and removes
 * capabilities left without any capability edge, together with the edges on their endpoints.
 */
#include <map>
#include <utility>

#include "core/base/split_jobs.hpp"
#include "core/base/unicode.hpp"
#include "core/facts/classify_service_type.hpp"
#include "core/facts/derive_facts.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

// Endpoints that do not classify, or classify as Unknown, are ignored; example: kinds A, Unknown,
// A give A, while A and B give nothing, as does a capability with no classified endpoint.
std::optional<CapabilityKind> agreed_kind(const Capability& capability) {
    std::optional<CapabilityKind> candidate;
    for (const Endpoint& endpoint : capability.endpoints) {
        const auto kind = classify_service_type(endpoint.service_type);
        if (!kind || *kind == CapabilityKind::Unknown) continue;
        if (!candidate) {
            candidate = kind;
        } else if (*candidate != *kind) {
            return std::nullopt;
        }
    }
    return candidate;
}

// Keys are trimmed and lowercased, so two facts differing only in case or surrounding white space
// count once.
std::set<std::string> derived_natural_keys(const Observation& observation) {
    std::set<std::string> keys;
    for (const CapabilityFact& fact : derive_facts(observation.payload).capabilities) {
        keys.insert(unicode_lowercase(trim_white_space(fact.natural_key)));
    }
    return keys;
}

// Identities are compared as stored, with no trimming or lowercasing on this side.
bool derives_any_identity(const std::set<std::string>& keys, const Capability& capability) {
    for (const std::string& identity : capability.identities) {
        if (keys.contains(identity)) return true;
    }
    return false;
}

}  // namespace

// Only capabilities still of Unknown kind are touched; true when at least one got a kind.
bool World::reclassify_unknown_capabilities() {
    bool changed = false;
    for (const auto& [id, capability] : capabilities) {
        if (capability.kind != CapabilityKind::Unknown) continue;
        if (const auto kind = agreed_kind(capability)) {
            capabilities.at(id).kind = *kind;
            changed = true;
        }
    }
    return changed;
}

bool World::startup_repair() {
    return startup_repair(run_in_turn);
}

bool World::startup_repair(const RunJobs& run) {
    // The edges to look at, and each of their observations once.
    std::vector<std::pair<const SupportEdge*, const Capability*>> checked;
    std::map<ObservationId, std::size_t> slot;
    std::vector<const Observation*> sources;
    for (const SupportEdge& edge : support) {
        const auto* capability_id = std::get_if<CapabilityId>(&edge.subject);
        if (!capability_id) continue;
        const auto observation = std::as_const(observations).find(edge.observation);
        // Edges backed by a missing observation or a "manual" source, or naming a missing
        // capability, are never judged stale here.
        if (observation == observations.end() || observation->second.source == "manual") continue;
        const auto capability = std::as_const(capabilities).find(*capability_id);
        if (capability == capabilities.end()) continue;
        checked.emplace_back(&edge, &capability->second);
        // slot maps each observation to its place in sources, so an observation behind several
        // edges is derived once.
        if (slot.emplace(edge.observation, sources.size()).second)
            sources.push_back(&observation->second);
    }
    // Derived once per observation for the whole pass, by jobs that may run at once.
    std::vector<std::set<std::string>> derived(sources.size());
    // Each job writes only its own element of derived, so no two jobs write the same slot.
    run_split(run, sources.size(), kAheadParts,
              [&](std::size_t i) { derived[i] = derived_natural_keys(*sources[i]); });
    std::vector<SupportEdge> stale;
    for (const auto& [edge, capability] : checked) {
        if (!derives_any_identity(derived[slot.at(edge->observation)], *capability))
            stale.push_back(*edge);
    }
    for (const SupportEdge& edge : stale) support.erase(edge);

    std::set<CapabilityId> supported;
    for (const SupportEdge& edge : support) {
        if (const auto* id = std::get_if<CapabilityId>(&edge.subject)) supported.insert(*id);
    }
    std::set<CapabilityId> candidates;
    // Every stale edge puts its capability among the candidates, so returning false below means no
    // edge was erased and nothing changed.
    for (const SupportEdge& edge : stale) candidates.insert(std::get<CapabilityId>(edge.subject));
    // Capabilities with no capability edge at all are candidates too, unless one of their
    // identities starts with "manual:".
    for (const auto& [id, capability] : capabilities) {
        if (supported.contains(id)) continue;
        const bool manual =
            std::any_of(capability.identities.begin(), capability.identities.end(),
                        [](const std::string& i) { return i.starts_with("manual:"); });
        if (!manual) candidates.insert(id);
    }
    if (candidates.empty()) return false;

    for (CapabilityId id : candidates) {
        // A candidate that still has some capability edge is kept; the ones removed already lack
        // capability edges, so only the edges on their endpoints remain to erase.
        if (supported.contains(id)) continue;
        const auto it = capabilities.find(id);
        if (it == capabilities.end()) continue;
        std::set<EndpointId> endpoints;
        for (const Endpoint& endpoint : it->second.endpoints) endpoints.insert(endpoint.id);
        capabilities.erase(it);
        erase_if(support, [&](const SupportEdge& edge) {
            const auto* endpoint = std::get_if<EndpointId>(&edge.subject);
            return endpoint && endpoints.contains(*endpoint);
        });
    }
    // The revision rises once per repair that changed anything.
    ++revision;
    return true;
}

}  // namespace karvo::core
