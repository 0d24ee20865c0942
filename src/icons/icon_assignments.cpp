#include "src/icons/icon_assignments.hpp"

namespace karvo {

IconAssignments icon_assignments(const SharedConnection& /*icons_db*/) {
    return {};
}

std::optional<std::string> entity_icon(const IconAssignments& /*icons*/,
                                       const core::Entity& /*entity*/) {
    return std::nullopt;
}

CapabilityIcon capability_icon(const IconAssignments& /*icons*/, const core::World& /*world*/,
                               const core::Capability& /*capability*/) {
    return {};
}

void write_icon_fields(JsonValue& object, const IconAssignments& icons, const core::World& world,
                       const core::Capability& capability) {
    const CapabilityIcon shown = capability_icon(icons, world, capability);
    object["icon"] = shown.shown ? JsonValue(*shown.shown) : JsonValue(nullptr);
    object["icon_pending"] = shown.pending ? JsonValue(*shown.pending) : JsonValue(nullptr);
    object["icon_origin"] = nullptr;
}

}  // namespace karvo
