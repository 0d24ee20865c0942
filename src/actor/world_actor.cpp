/*
 * Runs the world actor. `start` loads the world from the store, announces active entities, starts
 * the store writer, runs the start-up passes and publishes a first snapshot. `world_actor` then
 * waits on the message channel and a save timer, and passes each message to `handle`. Changes flow
 * through `apply_and_publish` and `publish_changes`, which read the record changes, publish
 * snapshots, broadcast events, announce newly active entities and set `dirty_`. Saves go through
 * `queue_save`, which reuses the cached snapshot while `latest_current_` holds, clears `dirty_`
 * and restarts the spacing clock. `tick_loop` feeds one tick per second into the same channel.
 */
#include "src/actor/world_actor.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "core/store/load_world.hpp"
#include "core/world/endpoint_url.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/queries_neighbors.hpp"
#include "core/world/record_changes.hpp"
#include "src/actor/world_actor_digests.hpp"
#include "src/actor/world_actor_events.hpp"
#include "src/async/interval.hpp"
#include "src/async/run_on_threads.hpp"
#include "src/platform/memory_release.hpp"

namespace karvo {

namespace asio = boost::asio;

namespace {

// Flushes after every write so each line shows at once, even when the stream is buffered.
void write_line(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

// Works byte by byte. Each C0 control byte or 0x7F becomes one kReplacement, and a C1 pair becomes
// one kReplacement for both bytes. Every other byte is copied, so multi-byte characters pass
// through unchanged. For "a\tb" the tab (0x09) is below 0x20, so the result is the prefix, "a",
// kReplacement, "b" and a line feed.
std::string announcement_line(std::string_view display_name) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out = "\xE2\x9C\x93 ";
    for (std::size_t i = 0; i < display_name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(display_name[i]);
        const bool c0_or_del = byte < 0x20 || byte == 0x7F;
        // U+0080..U+009F: the C1 controls, two bytes in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < display_name.size() &&
                        static_cast<unsigned char>(display_name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(display_name[i + 1]) <= 0x9F;
        if (c0_or_del) {
            out += kReplacement;
        } else if (c1) {
            out += kReplacement;
            // Skips the pair's second byte, already covered by the single replacement.
            ++i;
        } else {
            out += display_name[i];
        }
    }
    out += '\n';
    return out;
}

// `last_save_` starts at construction, so a discovery change less than kSaveSpacing after start
// waits for the timer's check.
WorldActor::WorldActor(core::World world, core::LaunchStats usage, WorldActorHandles handles,
                       StoreWriter writer)
    : world_(std::move(world)),
      usage_(std::move(usage)),
      last_save_(Clock::now()),
      handles_(std::move(handles)),
      writer_(std::move(writer)) {}

std::expected<WorldActor, std::string> WorldActor::start(core::Store store,
                                                         WorldActorHandles handles) {
    // The large tables are read at once, each on a thread of its own.
    auto loaded = store.load_world(core::Timestamp::now(), run_on_threads);
    if (!loaded) return std::unexpected("load world: " + loaded.error().text());

    // Entities announced at load are remembered, so `publish_changes` never announces them a
    // second time.
    std::set<core::EntityId> announced;
    for (const auto& [id, entity] : loaded->world.entities) {
        if (!entity.is_active()) continue;
        announced.insert(id);
        handles.out(announcement_line(entity.display_name));
    }

    // The writer starts only after a successful load. If it fails, the loaded world is dropped and
    // nothing has been saved.
    auto writer = StoreWriter::start(std::move(store), handles.errors);
    if (!writer) return std::unexpected("spawn store writer: " + writer.error().message());

    WorldActor actor(std::move(loaded->world), std::move(loaded->usage), std::move(handles),
                     std::move(*writer));
    actor.announced_ = std::move(announced);

    core::World& world = actor.world_;
    // Facts are derived ahead on threads of their own; the passes apply them in turn.
    const bool reingested =
        world.reingest_live_observations(core::Timestamp::now(), run_on_threads);
    const bool reclassified = world.reclassify_unknown_capabilities();
    const bool repaired = world.startup_repair(run_on_threads);
    // Repair may remove capabilities. Their statistics rows go too, because `drop_orphaned_usage`
    // keeps only rows whose capability still exists.
    if (repaired) actor.drop_orphaned_usage();
    core::track_record_changes(world);
    actor.publish();
    // When no pass changed anything, no save is queued at start.
    if (reingested || reclassified || repaired) {
        if (actor.handles_.before_startup_save) actor.handles_.before_startup_save(world);
        actor.queue_save();
    }
    return actor;
}

// Messages that only read keep the cached snapshot valid. Every other kind clears
// `latest_current_` before dispatch, so the next `current_snapshot` builds a fresh copy.
void WorldActor::handle(WorldMessage message) {
    std::visit(
        [this](auto& body) {
            using T = std::decay_t<decltype(body)>;
            constexpr bool reads_only = std::is_same_v<T, WorldMessage::Snapshot> ||
                                        std::is_same_v<T, WorldMessage::Refresh> ||
                                        std::is_same_v<T, WorldMessage::Save>;
            if constexpr (!reads_only) latest_current_ = false;
            if constexpr (std::is_same_v<T, WorldMessage::Apply>) {
                apply_and_publish(std::move(body.command));
            } else if constexpr (std::is_same_v<T, WorldMessage::Command>) {
                on_command(body);
            } else if constexpr (std::is_same_v<T, WorldMessage::Snapshot>) {
                on_snapshot(body);
            } else if constexpr (std::is_same_v<T, WorldMessage::RecordLaunch>) {
                on_record_launch(body);
            } else if constexpr (std::is_same_v<T, WorldMessage::Refresh>) {
                // Changes nothing: it only re-sends a bare event at the current revision.
                send(bare_world_event(world_.revision));
            } else if constexpr (std::is_same_v<T, WorldMessage::PoliciesChanged>) {
                on_policies_changed();
            } else if constexpr (std::is_same_v<T, WorldMessage::ManualEntry>) {
                on_manual_entry(body);
            } else if constexpr (std::is_same_v<T, WorldMessage::Save>) {
                // Queued even when not dirty, so the reply reports a commit of the world as it
                // stands. A failure becomes SaveFailed carrying the store's text.
                queue_save([reply = std::move(body.reply)](const SaveResult& saved) mutable {
                    if (saved) {
                        reply.send({});
                    } else {
                        reply.send(std::unexpected(SaveFailed{saved.error()}));
                    }
                });
            }
        },
        message.body);
}

void WorldActor::on_save_timer() {
    // A failed write left its content out of the database: write it again.
    if (writer_.take_failure()) dirty_ = true;
    if (dirty_) queue_save();
    // Copies of the world let go by readers, and the answers built meanwhile, leave free pages
    // behind.
    release_free_memory();
}

void WorldActor::apply_and_publish(core::WorldCommand command) {
    // Cleared before the engine runs, whatever the caller, so no cached snapshot outlives the
    // change.
    latest_current_ = false;
    const core::ApplyOutcome outcome = world_.apply(std::move(command));
    publish_changes(outcome.changes, outcome.revision);
}

void WorldActor::forget_record_changes() {
    // The result is discarded on purpose: only the reading, which starts a new round, matters.
    core::world_record_changes(world_);
}

void WorldActor::publish_changes(std::span<const core::WorldChange> changes,
                                 std::uint64_t revision) {
    const core::RecordChanges changed = core::world_record_changes(world_);
    // Statistics go only with their capability.
    bool usage_changed = false;
    // Each removed capability loses its statistics row. `usage_changed` becomes true if at least
    // one row existed.
    for (core::CapabilityId id : changed.removed_capabilities) {
        usage_changed |= usage_.erase(id) > 0;
    }
    if (needs_publication(changed.projection, usage_changed, changes)) publish();
    // One burst: every stream wakes and writes once for the whole application.
    handles_.events.send_all(events_for(changes, changed.projection, revision));
    // Only an entity the command wrote can have become active.
    // Read-only look-ups: a writing one would mark the entity for the next presence pass.
    for (core::EntityId id : changed.touched_entities) {
        auto it = std::as_const(world_.entities).find(id);
        // Skips entities that are gone, inactive or already announced, so each entity is announced
        // at most once per run, even if it later goes inactive and comes back.
        if (it == world_.entities.end() || !it->second.is_active() || announced_.contains(id))
            continue;
        announced_.insert(id);
        handles_.out(announcement_line(it->second.display_name));
    }

    // A failed earlier save also sets `dirty_`, so its content is queued again.
    if (changed.persistence || usage_changed) dirty_ = true;
    if (writer_.take_failure()) dirty_ = true;
    // With kSaveSpacing at 5 s, a change 2 s after the last save only sets `dirty_` and is saved
    // by the timer's next check. A change 6 s after it is saved at once.
    if (dirty_ && Clock::now() - last_save_ >= kSaveSpacing) queue_save();
}

void WorldActor::publish() {
    // Forces `current_snapshot` to build a new copy. That copy then serves as the cache for a save
    // that follows before anything else changes.
    latest_current_ = false;
    handles_.snapshot_slot->publish(current_snapshot());
}

std::shared_ptr<const WorldSnapshot> WorldActor::current_snapshot() {
    // Rebuilds when the cache is stale or absent. Otherwise readers and the writer share the same
    // snapshot.
    if (!latest_current_ || !latest_) {
        latest_ = std::make_shared<const WorldSnapshot>(
            WorldSnapshot{core::copy_for_readers(world_), usage_});
        latest_current_ = true;
    }
    return latest_;
}

void WorldActor::queue_save(SaveWaiter waiter) {
    // `taken_at` is the time of queueing. This job carries at most one waiter; the writer moves
    // the waiters of replaced jobs onto newer ones.
    SaveJob job{current_snapshot(), core::Timestamp::now(), {}};
    if (waiter) job.waiters.push_back(std::move(waiter));
    writer_.queue(std::move(job));
    // `dirty_` is cleared when the save is queued, not when it commits. A failed commit comes back
    // through `take_failure`.
    dirty_ = false;
    last_save_ = Clock::now();
}

void WorldActor::send(WorldEvent event) const {
    handles_.events.send(std::move(event));
}

bool WorldActor::drop_orphaned_usage() {
    // `erase_if` returns the number of rows removed; any removal gives true.
    return core::erase_if(usage_, [this](const auto& entry) {
               return !world_.capabilities.contains(entry.first);
           }) > 0;
}

void WorldActor::on_command(WorldMessage::Command& message) {
    // Only a Retract decision is checked first. A retraction naming an unknown observation is
    // refused before the world is touched, so nothing is published or saved.
    if (const auto* decide = std::get_if<core::Decide>(&message.command)) {
        if (const auto* retract = std::get_if<core::Retract>(&decide->decision.action);
            retract != nullptr && !world_.observations.contains(retract->observation_id)) {
            message.reply.send(std::unexpected(UnknownObservation{}));
            return;
        }
    }
    apply_and_publish(std::move(message.command));
    // Saved even when nothing persisted changed: an earlier save that holds the change may
    // still be pending, and the answer promises the change is in the database.
    queue_save([reply = std::move(message.reply),
                revision = world_.revision](const SaveResult& saved) mutable {
        if (saved) {
            reply.send(revision);
        } else {
            reply.send(std::unexpected(CommandRefusal{SaveFailed{saved.error()}}));
        }
    });
}

void WorldActor::on_snapshot(WorldMessage::Snapshot& message) {
    // A caller that stopped waiting gets no copy, which avoids copying the whole world.
    if (message.reply.is_closed()) return;
    message.reply.send(std::make_shared<const WorldSnapshot>(
        WorldSnapshot{core::copy_for_readers(world_), usage_}));
}

void WorldActor::on_record_launch(WorldMessage::RecordLaunch& message) {
    // Comparing the statistics digest before and after decides whether to publish and save. An
    // unknown capability, or one without a usable endpoint, leaves the digest unchanged and the
    // reply empty.
    const std::string u0 = usage_digest(usage_);
    std::optional<LaunchReply> answer;
    if (auto found = std::as_const(world_.capabilities).find(message.capability);
        found != world_.capabilities.end()) {
        // Works on a copy, so filtering endpoints by the requested scheme never alters the world.
        core::Capability copy = found->second;
        if (message.scheme) {
            std::erase_if(copy.endpoints, [&](const core::Endpoint& endpoint) {
                return endpoint.scheme != *message.scheme;
            });
        }
        const core::Timestamp now = core::Timestamp::now();
        if (std::optional<core::Endpoint> chosen = world_.choose_endpoint(copy, now)) {
            // A manual entry that follows its device opens the device's current address.
            const core::HostContext context{core::neighbor_entries(world_, now), handles_.routes()};
            const core::Endpoint target = core::entity_host_text(context, world_, copy, *chosen);
            answer = LaunchReply{endpoint_url(target), chosen->scheme};

            core::Usage& entry = usage_[message.capability];
            entry.last_used_at = now;
            // `use_count` stops at its maximum instead of wrapping around.
            if (entry.use_count < std::numeric_limits<std::uint32_t>::max()) ++entry.use_count;
        }
    }
    // The digest keeps whole seconds only. With the count already at its maximum, a second launch
    // within the same second leaves the digest equal, so nothing is published or saved.
    if (usage_digest(usage_) != u0) {
        publish();
        queue_save();
    }
    message.reply.send(std::move(answer));
}

void WorldActor::on_policies_changed() {
    // Reingests, then ticks without reporting notices, then discards the record changes.
    // Publication and saving below happen whatever changed.
    world_.reingest_live_observations(core::Timestamp::now(), run_on_threads);
    // The notices are left out: one bare event below covers whatever the policies changed.
    world_.apply(core::Tick{core::Timestamp::now()});
    // Published and saved below whatever changed.
    forget_record_changes();
    // The result is not needed, because publication and saving follow regardless.
    drop_orphaned_usage();
    publish();
    queue_save();
    send(bare_world_event(world_.revision));
}

asio::awaitable<void> world_actor(core::Store store, ChannelReceiver<WorldMessage> world_rx,
                                  BroadcastSender<WorldEvent> world_events_tx,
                                  std::shared_ptr<WorldSnapshotSlot> snapshot_slot,
                                  StartupWrites before_startup_save) {
    // Both sinks write one flushed line per call: announcements to standard output, save failures
    // to standard error.
    WorldActorHandles handles{
        .events = std::move(world_events_tx),
        .snapshot_slot = std::move(snapshot_slot),
        .out = [](std::string_view line) { write_line(stdout, line); },
        .errors = [](std::string_view line) { write_line(stderr, line); },
        .before_startup_save = std::move(before_startup_save),
    };
    auto started = WorldActor::start(std::move(store), std::move(handles));
    if (!started) {
        // The start error comes without a line feed, so one is added here.
        write_line(stderr, started.error() + "\n");
        // Nothing could be served without the world; other threads are still running, so
        // no destructors run.
        std::_Exit(1);
    }
    WorldActor& actor = *started;

    const auto executor = co_await asio::this_coro::executor;
    // Ticks at once, then every kSaveSpacing; `on_save_timer` saves only when dirty or after a
    // failure.
    Interval save_timer(executor, WorldActor::kSaveSpacing, FirstTick::at_once);
    for (;;) {
        // Wakes on whichever comes first, a message ready on the channel or a timer tick. The
        // other wait is cancelled and reports an error code.
        auto [order, wait_ec, tick_ec] =
            co_await asio::experimental::make_parallel_group(
                world_rx.async_wait(executor, asio::deferred),
                save_timer.async_tick(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)order;
        if (!tick_ec) actor.on_save_timer();
        // The message wait failed or was cancelled because the timer won, so the loop waits again.
        if (wait_ec) continue;
        std::expected<WorldMessage, TryRecvError> message = world_rx.try_recv();
        // Only a closed channel ends the loop. Any other receive error loops back to waiting.
        if (!message && message.error() == TryRecvError::closed) break;
        if (message) actor.handle(std::move(*message));
    }
}

asio::awaitable<void> tick_loop(ChannelSender<WorldMessage> world_tx) {
    Interval interval(co_await asio::this_coro::executor, std::chrono::seconds(1),
                      FirstTick::at_once);
    // The immediate first tick is skipped: the world's first tick comes a second from now.
    if (!co_await interval.tick()) co_return;
    while (co_await interval.tick()) {
        // The send's result is ignored; the loop stops only when `tick` reports false.
        world_tx.send(WorldMessage{WorldMessage::Apply{core::Tick{core::Timestamp::now()}}});
    }
}

}  // namespace karvo
