#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/ids.hpp"
#include "src/runtime/broadcast.hpp"

namespace karvo {

// One message of the world event broadcast: what changed, at which world revision. Open
// change streams turn each into a "state" frame.
struct WorldEvent {
    std::uint64_t revision = 0;
    std::string kind;  // "entity.upsert", "entity.presence", ...
    std::optional<core::EntityId> entity_id;
    std::optional<core::CapabilityId> capability_id;
    std::optional<core::EntityId> absorbed_by;

    friend bool operator==(const WorldEvent&, const WorldEvent&) = default;
};

using WorldEventSender = BroadcastSender<WorldEvent>;
using WorldEventReceiver = BroadcastReceiver<WorldEvent>;

// "entity.upsert" without ids: tells the browsers to reload after a change that lives
// outside the world.
inline WorldEvent bare_entity_upsert(std::uint64_t revision) {
    return WorldEvent{revision, "entity.upsert", std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace karvo
