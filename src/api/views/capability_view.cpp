#include "src/api/views/capability_view.hpp"

namespace karvo {

JsonValue capabilities_json(const AppState& /*state*/, const core::World& /*world*/) {
    return JsonValue::array();
}

std::vector<LaunchTargetItem> launch_target_json(
    const AppState& /*state*/, const core::World& /*world*/, const NamesMap& /*capability_names*/,
    const IconAssignments& /*icons*/,
    std::span<const std::pair<core::CapabilityId, core::Usage>> /*records*/,
    std::size_t /*limit*/) {
    return {};
}

}  // namespace karvo
