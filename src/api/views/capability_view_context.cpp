/*
 * Collects the pins of manual entries that were created by accepting candidates.
 * read_candidate_pins lists the candidate rows under the candidates lock, and candidate_pins keeps
 * accepted rows whose observation id parses and names an observation in the world.
 */
#include "src/api/views/capability_view_context.hpp"

#include <mutex>

#include "core/world/ingest_entry_pins.hpp"
#include "src/candidates/candidates_state.hpp"

namespace karvo {

PinSet candidate_pins(const std::vector<Candidate>& rows, const core::World& world) {
    PinSet pins;
    for (const Candidate& row : rows) {
        if (row.status != "accepted" || !row.accepted_observation_id) continue;
        const auto id = core::parse_u128(*row.accepted_observation_id);
        if (!id) continue;
        const auto it = world.observations.find(core::ObservationId{*id});
        if (it == world.observations.end()) continue;
        for (std::string& pin : core::entry_pins(it->second.payload)) pins.insert(std::move(pin));
    }
    return pins;
}

PinSet read_candidate_pins(CandidatesState& candidates, const core::World& world) {
    std::expected<std::vector<Candidate>, std::string> rows;
    {
        std::scoped_lock lock(candidates.lock);
        rows = list_candidates(candidates.connection);
    }
    // A failed listing gives an empty set, and its error text is dropped.
    if (!rows) return {};
    return candidate_pins(*rows, world);
}

}  // namespace karvo
