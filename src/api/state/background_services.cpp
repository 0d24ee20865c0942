/*
 * Counts, for each entity, the instances of denied service types announced in the DNS-SD facts of
 * the observations that support it. One pass over the support edges fills a map keyed by entity
 * and lowered service type with two sets of instance names; a second pass turns each key into a
 * JSON entry appended to its entity's array. The sets make an instance announced by several
 * observations count once.
 */
#include "src/api/state/background_services.hpp"

#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core/text/ascii.hpp"

namespace karvo {

namespace {

// Distinct instance names: every one in total, the live ones also in current, so current never
// exceeds total.
struct InstanceSets {
    std::set<std::string> current;
    std::set<std::string> total;
};

}  // namespace

std::map<core::EntityId, JsonValue> background_services(const core::World& world,
                                                        const core::PolicySnapshot& policies,
                                                        const core::Timestamp& now) {
    // Ordered by entity, then lowered type, which is the order the entries are listed in.
    std::map<std::pair<core::EntityId, std::string>, InstanceSets> seen;
    // Edges are unique per (subject, observation), so each pair is examined once.
    for (const core::SupportEdge& edge : world.support) {
        // Edges whose subject is not an entity are skipped.
        const auto* entity = std::get_if<core::EntityId>(&edge.subject);
        if (entity == nullptr) continue;
        // An edge to an observation missing from the world adds nothing.
        const auto found = world.observations.find(edge.observation);
        if (found == world.observations.end()) continue;
        const core::Observation& observation = found->second;
        const bool current = observation.is_live(now);
        for (const core::Attribute& attribute : observation.payload) {
            const auto* fact = core::attribute_if<core::attr::DnsSd>(attribute);
            if (fact == nullptr) continue;
            if (core::snapshot_policy(policies, *entity, fact->service_type) !=
                core::ServicePolicy::Deny)
                continue;
            // The policy lookup above uses the type as announced, but grouping uses the lowered
            // type, so "_HTTP._tcp" and "_http._tcp" share one entry.
            InstanceSets& sets = seen[{*entity, core::ascii_lowercase(fact->service_type)}];
            sets.total.insert(fact->instance);
            if (current) sets.current.insert(fact->instance);
        }
    }

    std::map<core::EntityId, JsonValue> entries;
    for (const auto& [key, sets] : seen) {
        JsonValue entry = JsonValue::object();
        entry["current"] = sets.current.size();
        entry["policy"] = "deny";
        entry["service_type"] = key.second;
        entry["total"] = sets.total.size();
        // The first key of an entity creates its array; the map's order places that entity's later
        // keys right after, sorted by type.
        auto [slot, inserted] = entries.try_emplace(key.first, JsonValue::array());
        slot->second.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace karvo
