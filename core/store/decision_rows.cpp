/*
 * Derives the decision rows from world state: retracted observations, then forgotten entities,
 * then separations. Each row holds a key built from the kind and ids, the kind, a compact JSON
 * payload with the same member names decision_reader reads back, and a time.
 */
#include "core/store/decision_rows.hpp"

#include "core/json/writer.hpp"
#include "core/world/world.hpp"

namespace karvo::core {
namespace {

std::string one_member(std::string_view name, const std::string& id) {
    json::CompactWriter w;
    w.begin_object().key(name).string(id).end_object();
    return std::move(w).text();
}

}  // namespace

std::vector<DecisionRow> decision_rows(const World& world) {
    std::vector<DecisionRow> rows;
    for (const auto& [id, observation] : world.observations) {
        // Only observations with a retraction time give rows, and that time becomes the row's
        // time.
        if (!observation.retracted_at) continue;
        const std::string text = id_text(id);
        rows.push_back({"retract:" + text, "retract", one_member("observation_id", text),
                        *observation.retracted_at});
    }
    for (const auto& [id, entity] : world.entities) {
        if (!entity.forgotten) continue;
        const std::string text = id_text(id);
        rows.push_back(
            {"forget:" + text, "forget", one_member("entity_id", text), entity.created_at});
    }
    for (const auto& [a, b] : world.separations) {
        const std::string a_text = id_text(a);
        const std::string b_text = id_text(b);
        json::CompactWriter w;
        w.begin_object().key("a").string(a_text).key("b").string(b_text).end_object();
        const auto first = world.entities.find(a);
        // A separation takes the creation time of entity `a`, or a default Timestamp when `a` is
        // not in the world; the key joins both ids, e.g. "separate:" + a + ":" + b.
        const Timestamp at = first != world.entities.end() ? first->second.created_at : Timestamp{};
        rows.push_back({"separate:" + a_text + ":" + b_text, "separate", std::move(w).text(), at});
    }
    return rows;
}

}  // namespace karvo::core
