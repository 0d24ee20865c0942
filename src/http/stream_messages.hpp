#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/ids.hpp"

namespace karvo {

// One change notice of the world, as the world event broadcast carries it. Which ids are set
// depends on the kind; a missing id is never written.
struct WorldEvent {
    std::uint64_t revision = 0;  // the world revision after the change
    std::string kind;
    std::optional<core::EntityId> entity_id;
    std::optional<core::CapabilityId> capability_id;
    std::optional<core::EntityId> absorbed_by;

    friend bool operator==(const WorldEvent&, const WorldEvent&) = default;
};

// A start-page notice: the kind word, one space and the new revision ("pins 12").
using StartPageNotice = std::string;

}  // namespace karvo
