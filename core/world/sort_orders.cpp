/*
 * Puts ids, bindings, replay commands, endpoints and observation rows into fixed orders, each with
 * std::stable_sort so that ties keep their input order. Replay order comes from a small key per
 * command, (time, rank, id), compared field by field. A decision contributes the first id it
 * names, picked by a visitor over its action.
 */
#include "core/world/sort_orders.hpp"

namespace karvo::core {

namespace {

// The first id a decision names.
u128 first_id(const Decision& d) {
    // Retract gives its observation id, Forget its entity id, Separate its first entity `a`; the
    // second entity of a Separate never affects the order.
    struct Visitor {
        u128 operator()(const Retract& r) const { return r.observation_id.value; }
        u128 operator()(const Forget& f) const { return f.entity_id.value; }
        u128 operator()(const Separate& s) const { return s.a.value; }
    };
    return std::visit(Visitor{}, d.action);
}

// Compared in field order; two Ticks at one instant both get id 0 and so keep their input order.
struct ReplayKey {
    Timestamp time;
    int rank;  // Decide 0, Observe 1, Tick 2
    u128 id;
};

ReplayKey replay_key(const WorldCommand& c) {
    struct Visitor {
        ReplayKey operator()(const Observe& o) const {
            return {o.observation.first_seen_at, 1, o.observation.id.value};
        }
        ReplayKey operator()(const Decide& d) const {
            return {d.decision.at, 0, first_id(d.decision)};
        }
        ReplayKey operator()(const Tick& t) const { return {t.now, 2, 0}; }
    };
    return std::visit(Visitor{}, c);
}

}  // namespace

void sort_entity_ids_by_creation(std::vector<EntityId>& ids,
                                 const RecordMap<EntityId, Entity>& entities) {
    // An id with no entity record gets this instant, so it sorts after every entity created before
    // it; several such ids keep their input order.
    static const Timestamp kAbsent{days_from_civil(9999, 1, 1) * 86400, 0};
    const auto created = [&](EntityId id) {
        auto it = entities.find(id);
        return it == entities.end() ? kAbsent : it->second.created_at;
    };
    std::stable_sort(ids.begin(), ids.end(),
                     [&](EntityId a, EntityId b) { return created(a) < created(b); });
}

void sort_identity_bindings(std::vector<std::pair<EntityId, std::vector<std::string>>>& bindings) {
    std::stable_sort(bindings.begin(), bindings.end());
}

void sort_world_commands(std::vector<WorldCommand>& commands) {
    std::stable_sort(commands.begin(), commands.end(),
                     [](const WorldCommand& a, const WorldCommand& b) {
                         const ReplayKey ka = replay_key(a), kb = replay_key(b);
                         // Example: an Observe and a Decide both at time 5 tie on time, then rank
                         // 0 beats rank 1, so the Decide comes first whatever their ids.
                         if (ka.time != kb.time) return ka.time < kb.time;
                         if (ka.rank != kb.rank) return ka.rank < kb.rank;
                         return ka.id < kb.id;
                     });
}

void sort_endpoints_by_id(std::vector<Endpoint>& endpoints) {
    std::stable_sort(endpoints.begin(), endpoints.end(),
                     [](const Endpoint& a, const Endpoint& b) { return a.id < b.id; });
}

void sort_observation_pairs_by_id(std::vector<std::pair<ObservationId, Observation>>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace karvo::core
