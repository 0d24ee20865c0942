#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/codecs/reach_file.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/world.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/control/control_access.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/names/names_map.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

using PinSet = std::set<std::string, std::less<>>;
using ReachRecords = std::map<std::string, core::ReachRecord>;

// What every capability of one list shares, gathered once for the list, so that no store lock
// is held while the list is written.
struct CapabilityViewContext {
    const core::World& world;
    const AppState& state;  // the control store
    NamesMap capability_names;
    PinSet candidate_pins;  // pins of manual entries made by accepting a candidate
    core::PolicySnapshot policy;
    core::HostContext hosts;
    ReachRecords reach;  // a copy of the reach store's records
    IconAssignments icons;
    core::Timestamp now;
    std::set<core::EndpointId> live_endpoints;    // gathered once for the whole list
    std::optional<ControlBlocks> control_blocks;  // none: every control counts as blocked
};

// The pins of the entries that accepted candidates created: rows "accepted" whose observation
// id reads and names an observation of the world. Other rows are skipped.
PinSet candidate_pins(const std::vector<Candidate>& rows, const core::World& world);

// Reads the candidate rows under the candidates lock and releases it; a failed read gives no
// pins.
PinSet read_candidate_pins(CandidatesState& candidates, const core::World& world);

}  // namespace karvo
