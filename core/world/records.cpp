#include "core/world/records.hpp"

#include <array>

namespace karvo::core {

std::string_view subject_kind_text(const SupportSubject& s) {
    static constexpr std::array<std::string_view, 4> kTexts = {"entity", "capability", "endpoint",
                                                               "locator"};
    // The array's order must follow SupportSubject's alternatives: entity, capability, endpoint,
    // locator.
    return kTexts[s.index()];
}

std::string_view decision_kind_text(const Decision& d) {
    static constexpr std::array<std::string_view, 3> kTexts = {"retract", "forget", "separate"};
    return kTexts[d.action.index()];
}

std::optional<std::pair<EntityId, EntityId>> separation_pair(EntityId a, EntityId b) {
    if (a == b) return std::nullopt;
    // Example: (7, 3) and (3, 7) both give {3, 7}, so each separation has one stored form.
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

std::string_view event_name(WorldChangeKind kind) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "entity.upsert",     "entity.presence",     "entity.merged",     "entity.forgotten",
        "capability.upsert", "capability.presence", "ambiguity.changed", "observation.recorded",
    };
    // The enumerator's position picks the name, so the array follows WorldChangeKind's declaration
    // order.
    return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace karvo::core
