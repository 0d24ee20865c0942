#pragma once

// The values that travel between the world actor, the tasks and the request handlers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/base/ids.hpp"

namespace karvo {

// A message for the world actor. The actor brings the messages that carry engine records
// (commands, launches, manual entries, snapshot requests); the bare ones stand here already.
struct WorldMessage {
    // One bare "entity.upsert" event, after a change the world does not see itself.
    struct Refresh {};
    // The service policies changed: re-apply a tick, publish and save.
    struct PoliciesChanged {};

    std::variant<Refresh, PoliciesChanged> body;
};

// One change on the world event broadcast; a bare event is "entity.upsert" with no ids.
// Which ids are set depends on the kind; a missing id is never written.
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

// A reader that falls further behind than this misses the oldest events.
inline constexpr std::size_t kWorldEventCapacity = 64;
inline constexpr std::size_t kStartPageNoticeCapacity = 16;

}  // namespace karvo
