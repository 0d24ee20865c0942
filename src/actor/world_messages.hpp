#pragma once

// The values that travel between the world actor, the tasks and the request handlers.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/ids.hpp"
#include "core/observe/observation.hpp"
#include "core/world/manual_entry.hpp"
#include "core/world/records.hpp"
#include "src/async/channel_queue.hpp"
#include "src/async/lane_queue.hpp"
#include "src/async/oneshot.hpp"

namespace karvo {

struct WorldSnapshot;  // src/actor/world_snapshot.hpp

// The failure a `Command` answers when it retracts an observation the world does not hold.
struct UnknownObservation {
    friend bool operator==(const UnknownObservation&, const UnknownObservation&) = default;
};

// A person's change that is in the live world but not in the database: the save that held
// it failed. The world stays dirty, so a later save retries it.
struct SaveFailed {
    std::string text;  // the store's error
    friend bool operator==(const SaveFailed&, const SaveFailed&) = default;
};

// Why a `Command` was not carried out, or not made durable.
using CommandRefusal = std::variant<UnknownObservation, SaveFailed>;
using CommandAnswer = std::expected<std::uint64_t, CommandRefusal>;

// What a launch opens: the URL and the scheme of the chosen endpoint.
struct LaunchReply {
    std::string url;
    std::string scheme;
    friend bool operator==(const LaunchReply&, const LaunchReply&) = default;
};

// One operation on a manually entered service.
struct ManualEntryOp {
    // Stores a new entry: a complete observation of source "manual".
    struct Create {
        core::Observation observation;
    };
    // Replaces the entry's current observation by a new version with the same pin.
    struct Edit {
        core::ObservationId observation_id;
        core::Observation observation;
    };
    // Withdraws the entry's observation.
    struct Retract {
        core::ObservationId observation_id;
    };

    // Awaited: answered once the save holding the change committed (a person's request).
    // Spaced: answered once applied, and saved at most 5 s later as discovery changes are: for
    // a background task that the next start repeats anyway, so that a run of operations does
    // not write one whole world each.
    enum class Saving { Awaited, Spaced };

    std::variant<Create, Edit, Retract> op;
    Saving saving = Saving::Awaited;
};

// What a manual-entry operation left: the observation that now stands for the entry and the
// capability that carries its identity "manual:{pin}" (both absent after a retraction).
struct ManualEntryOutcome {
    std::optional<core::ObservationId> observation_id;
    std::optional<core::CapabilityId> capability_id;
    std::uint64_t revision = 0;  // the world revision when answered
    friend bool operator==(const ManualEntryOutcome&, const ManualEntryOutcome&) = default;
};

// A refused manual-entry operation; `error.current` names the pin's current observation when
// the refusal is "superseded".
struct ManualEntryFailure {
    core::EntryError error;
    std::uint64_t revision = 0;  // the world revision when answered
    friend bool operator==(const ManualEntryFailure&, const ManualEntryFailure&) = default;
};

using ManualEntryAnswer = std::expected<ManualEntryOutcome, ManualEntryFailure>;
// The answer, given once the save holding the operation's change committed (or at once for
// an operation whose saving is spaced).
using ManualEntryReply = std::expected<ManualEntryAnswer, SaveFailed>;

// A message for the world actor. Those that expect an answer carry the sending side of a
// one-shot reply; the actor answers it exactly once, while handling the message.
struct WorldMessage {
    // A discovery observation or a tick; nothing is answered.
    struct Apply {
        core::WorldCommand command;
    };
    // A user's command; answers the revision after it once the save holding it committed.
    struct Command {
        core::WorldCommand command;
        OneshotSender<CommandAnswer> reply;
    };
    // Answers a fresh copy of the world without publishing it.
    struct Snapshot {
        OneshotSender<std::shared_ptr<const WorldSnapshot>> reply;
    };
    // Records a launch of the capability, through an endpoint of `scheme` when given; answers
    // what to open, or nothing when the capability or a fitting endpoint is missing.
    struct RecordLaunch {
        core::CapabilityId capability;
        std::optional<std::string> scheme;
        OneshotSender<std::optional<LaunchReply>> reply;
    };
    // One bare "entity.upsert" event, after a change the world does not see itself.
    struct Refresh {};
    // The service policies changed: re-apply a tick, publish and save.
    struct PoliciesChanged {};
    // A manual-entry operation; a change is answered once the save holding it committed.
    // Every answer carries the revision.
    struct ManualEntry {
        ManualEntryOp op;
        OneshotSender<ManualEntryReply> reply;
    };

    // Saves the world as it stands, changed or not; answers once the save ended. Sent when
    // the process is asked to stop.
    struct Save {
        OneshotSender<std::expected<void, SaveFailed>> reply;
    };

    std::variant<Apply, Command, Snapshot, RecordLaunch, Refresh, PoliciesChanged, ManualEntry,
                 Save>
        body;
};

// The world channel's lanes. Discovery observations take the second lane: at most this many
// wait, and a newer observation of the same source and facts replaces the one still waiting.
// Everything else (what a person asked for through a request, the tick, the background tasks'
// occasional reads and refreshes) takes the first lane, which the actor always empties first;
// its senders are few and each waits for its answer or comes at a fixed pace, and successive
// ticks replace each other, so it stays short.
inline constexpr std::size_t kDiscoveryIntakeCapacity = 4096;

LaneItem<WorldMessage> world_lane_item(WorldMessage message);

template <>
struct ChannelQueue<WorldMessage> {
    using Item = LaneItem<WorldMessage>;
    static Item admit(WorldMessage message) { return world_lane_item(std::move(message)); }
    void push(Item item) { lanes.push(std::move(item)); }
    std::optional<WorldMessage> pop() { return lanes.pop(); }
    bool empty() const { return lanes.empty(); }

    LaneQueue<WorldMessage> lanes{kDiscoveryIntakeCapacity};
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
