#pragma once

// The world actor: the one owner of the live world and the launch statistics. It applies every
// message in the order its channel hands them over (a person's before discovery's, see
// world_messages.hpp), publishes a fresh snapshot when what readers see has changed, sends
// the change events and hands copies to the store writer.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/facts/route_table.hpp"
#include "core/store/store.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/actor/store_writer.hpp"
#include "src/actor/world_messages.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/async/broadcast.hpp"
#include "src/async/channel.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {

// What the application writes for the started world (see WorldActorHandles).
using StartupWrites = std::function<void(const core::World&)>;

struct WorldActorHandles {
    BroadcastSender<WorldEvent> events;
    std::shared_ptr<WorldSnapshotSlot> snapshot_slot;
    LineSink out;     // the "✓" lines
    LineSink errors;  // the store writer's "save world" lines
    // The directly connected routes, read afresh for each launch.
    std::function<std::vector<core::RouteRow>()> routes = [] { return read_routes(); };
    // Given the started world when the start-up passes changed it, just before its save is
    // queued: database writes that would otherwise wait behind that save's transaction.
    StartupWrites before_startup_save = {};
};

class WorldActor {
  public:
    using Clock = std::chrono::steady_clock;
    // Discovery changes are saved at most this often; user actions at once.
    static constexpr Clock::duration kSaveSpacing = std::chrono::seconds(5);

    // Loads the world, announces the live entities, starts the store writer, runs the start-up
    // passes and publishes the first snapshot (saving at once when a pass changed something).
    // The error is the one line, without its line feed, to end the process with.
    static std::expected<WorldActor, std::string> start(core::Store store,
                                                        WorldActorHandles handles);

    // Handles one message. A person's change is answered by the store writer once the save
    // holding it has committed; everything else is answered here.
    void handle(WorldMessage message);

    // The 5-second save check: queues a save when the world changed since the last one (or
    // the last one failed).
    void on_save_timer();

    const core::World& world() const { return world_; }
    const core::LaunchStats& usage() const { return usage_; }
    bool dirty() const { return dirty_; }

  private:
    WorldActor(core::World world, core::LaunchStats usage, WorldActorHandles handles,
               StoreWriter writer);

    void apply_and_publish(core::WorldCommand command);
    // Everything after the engine's step: publication, events, announcements, dirty flag and
    // the spaced save.
    // What changed is told by the records the engine wrote since the last look
    // (core::world_record_changes), compared before and after.
    void publish_changes(std::span<const core::WorldChange> changes, std::uint64_t revision);
    // Starts a new round of record comparisons: what happened before is accounted for.
    void forget_record_changes();
    void publish();
    // The world and statistics as they stand, for a save: the last snapshot made when nothing
    // changed since, a new one otherwise.
    std::shared_ptr<const WorldSnapshot> current_snapshot();
    // Queues a save of the world as it stands; `waiter`, when given, learns whether it
    // committed.
    void queue_save(SaveWaiter waiter = {});
    void send(WorldEvent event) const;
    // True when a statistics row went.
    bool drop_orphaned_usage();

    void on_command(WorldMessage::Command& message);
    void on_snapshot(WorldMessage::Snapshot& message);
    void on_record_launch(WorldMessage::RecordLaunch& message);
    void on_policies_changed();
    void on_manual_entry(WorldMessage::ManualEntry& message);
    ManualEntryAnswer carry_out(ManualEntryOp& op);

    core::World world_;
    core::LaunchStats usage_;
    std::set<core::EntityId> announced_;
    bool dirty_ = false;
    // The last snapshot made, and whether the world and statistics are still what it holds
    // (cleared by every message that may change them).
    std::shared_ptr<const WorldSnapshot> latest_;
    bool latest_current_ = false;
    Clock::time_point last_save_;
    WorldActorHandles handles_;
    StoreWriter writer_;
};

// The actor's task: starts the actor (a failure ends the process with status 1 after its one
// line on standard error), then serves the channel and the 5-second save timer until every
// sender is gone. No final save is made. Run it on a strand.
boost::asio::awaitable<void> world_actor(core::Store store, ChannelReceiver<WorldMessage> world_rx,
                                         BroadcastSender<WorldEvent> world_events_tx,
                                         std::shared_ptr<WorldSnapshotSlot> snapshot_slot,
                                         StartupWrites before_startup_save = {});

// Sends a tick with the current time every second, the first one second after it starts.
// Never ends; a failed send is ignored.
boost::asio::awaitable<void> tick_loop(ChannelSender<WorldMessage> world_tx);

// The outcome naming the observation (when given), the first capability in id order whose
// identities hold "manual:{pin}" with its first entry pin, and the current revision.
ManualEntryOutcome manual_entry_outcome(const core::World& world,
                                        std::optional<core::ObservationId> observation_id);

// Why an edit or retraction of the observation cannot go ahead: missing, not manual (or no
// entry pin), or already retracted ("superseded", naming the pin's current observation).
std::optional<core::EntryError> manual_entry_refusal(const core::World& world,
                                                     core::ObservationId observation_id);

// The "✓" line for a name, with control characters replaced so a name cannot steer the
// terminal.
std::string announcement_line(std::string_view display_name);

}  // namespace karvo
