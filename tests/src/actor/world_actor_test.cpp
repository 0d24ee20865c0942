/*
 * Tests the world actor's life cycle and the helpers it uses to decide what to publish, send and
 * save. Start loads the stored world, runs start-up passes, announces live entities on the output
 * line, publishes a snapshot, and saves at once when the passes changed anything. After that, each
 * message either changes state, republishing, sending notices or a bare event and marking or
 * queuing a save, or leaves all of these alone. Saves for commands, policy changes and launches
 * are queued at once, while applied observations can be left for the save timer. The last tests
 * check the digests used to detect change and the mapping from engine changes to events.
 */
#include "src/actor/world_actor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/actor/world_actor_digests.hpp"
#include "src/actor/world_actor_events.hpp"
#include "tests/src/actor/world_actor_fixture.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using core::CapabilityId;
using core::EntityId;
using core::ObservationId;

using testing::answer;
using testing::bare;
using testing::eventually;
using testing::WorldActorTest;

TEST_F(WorldActorTest, StartAnnouncesLiveEntitiesAndPublishesTheLoadedWorld) {
    seed();
    std::uint64_t revision = 0;
    {
        WorldActor actor = start();
        // Only the live entity is announced, although the snapshot holds all three entities.
        EXPECT_EQ(lines_.out, (std::vector<std::string>{"✓ NAS \"家\"\n"}));
        auto snapshot = slot_->peek();
        ASSERT_NE(snapshot, nullptr);
        // The start-up passes re-apply the live observation 4, which rebinds the keys.
        revision = actor.world().revision;
        // 43 is what the seeded world becomes after the start-up passes; later tests compare
        // against it.
        EXPECT_EQ(revision, 43u);
        EXPECT_EQ(snapshot->world.revision, revision);
        EXPECT_EQ(snapshot->world.entities.size(), 3u);
        // Usage comes from the seed unchanged.
        EXPECT_EQ(snapshot->usage.at(CapabilityId(20)).use_count, 3u);
        // Start-up sends no events; only the announcement line tells of the loaded world.
        EXPECT_TRUE(drain().empty());
        EXPECT_FALSE(actor.dirty());
    }  // the writer finishes the queued copy
    // A pass changed something: saved at once, not left for the timer.
    EXPECT_EQ(stored().world.revision, revision);
}

TEST_F(WorldActorTest, AStartWithoutChangesSavesNothing) {
    seed();
    {
        WorldActor actor = start();
        EXPECT_EQ(actor.world().revision, 43u);
    }
    // The stored copy now holds what the passes made of it: a second start changes nothing.
    {
        WorldActor actor = start();
        EXPECT_EQ(actor.world().revision, 44u);  // the live observation is applied again
    }
    // A revision change alone does not cause a save: the second start reached 44, yet the file
    // keeps 43.
    EXPECT_EQ(stored().world.revision, 43u);
}

// The application's start-up writes (the catalog's rows for the world's service types) go to
// the database before the start-up save holds its write lock, and only when there is one.
TEST_F(WorldActorTest, StartUpWritesComeBeforeTheStartUpSaveAndOnlyWithIt) {
    seed();
    const std::uint64_t seeded = stored().world.revision;
    int calls = 0;
    std::uint64_t given = 0;
    std::uint64_t stored_then = 0;
    const auto start_writing = [&] {
        WorldActorHandles with_writes = handles();
        // The hook records how often it runs, the revision it is given, and what the database held
        // at that moment.
        with_writes.before_startup_save = [&](const core::World& world) {
            ++calls;
            given = world.revision;
            // Reads through another connection while the hook runs; seeing the seeded revision
            // shows the start-up save has not yet written.
            stored_then = stored().world.revision;
        };
        auto store = core::Store::open(db());
        EXPECT_TRUE(store);
        auto actor = WorldActor::start(std::move(*store), std::move(with_writes));
        EXPECT_TRUE(actor) << actor.error();
        return std::move(*actor);
    };
    {
        WorldActor actor = start_writing();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(given, actor.world().revision);  // the world as published
        EXPECT_EQ(stored_then, seeded);            // its save not begun
    }
    // The second start changes nothing and saves nothing.
    { WorldActor actor = start_writing(); }
    // Without a start-up save the hook does not run, so calls stays at 1.
    EXPECT_EQ(calls, 1);
}

TEST_F(WorldActorTest, AnUnreadableStoreGivesTheLoadWorldLine) {
    seed();
    {
        auto store = core::Store::open(db());
        // Dropping a table through a separate connection makes loading fail while opening the
        // store still succeeds.
        ASSERT_TRUE(store->connection().exec("DROP TABLE entities"));
    }
    auto store = core::Store::open(db());
    ASSERT_TRUE(store);
    auto actor = WorldActor::start(std::move(*store), handles());
    ASSERT_FALSE(actor);
    EXPECT_TRUE(actor.error().starts_with("load world: ")) << actor.error();
    // A failed start publishes nothing, so the slot stays null.
    EXPECT_EQ(slot_->peek(), nullptr);
}

TEST(AnnouncementLine, ReplacesControlCharacters) {
    EXPECT_EQ(announcement_line("Printer"), "✓ Printer\n");
    // Each control byte, and the two-byte sequence before y, becomes the same three-byte sequence.
    // Ordinary text and é pass through, and the line ends with exactly one newline.
    EXPECT_EQ(announcement_line("a\x1b[2Jb\nc\x7f"),
              "✓ a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD"
              "c\xEF\xBF\xBD\n");
    EXPECT_EQ(announcement_line("x\xC2\x9By é"), "✓ x\xEF\xBF\xBDy é\n");
}

TEST_F(WorldActorTest, RefreshSendsOneBareEventAndChangesNothing) {
    seed();
    WorldActor actor = start();
    const std::uint64_t r0 = actor.world().revision;
    auto before = slot_->peek();
    // Refresh only tells readers to reload: one bare event at the current revision, with no tick
    // and no republish.
    actor.handle(WorldMessage{WorldMessage::Refresh{}});
    EXPECT_EQ(drain(), (std::vector<WorldEvent>{bare(r0)}));
    EXPECT_EQ(slot_->peek(), before);
    EXPECT_EQ(actor.world().revision, r0);
    EXPECT_FALSE(actor.dirty());
}

TEST_F(WorldActorTest, PoliciesChangedTicksPublishesSavesAndSendsOneBareEvent) {
    seed();
    std::uint64_t revision = 0;
    {
        WorldActor actor = start();
        const std::uint64_t r0 = actor.world().revision;
        auto before = slot_->peek();
        actor.handle(WorldMessage{WorldMessage::PoliciesChanged{}});
        // One for the re-applied live observation, one for the tick.
        revision = actor.world().revision;
        EXPECT_EQ(revision, r0 + 2);
        // Neither change brought a notice and the projection changed, so exactly one bare event is
        // sent.
        EXPECT_EQ(drain(), (std::vector<WorldEvent>{bare(revision)}));
        // The slot is republished with the new revision.
        EXPECT_NE(slot_->peek(), before);
        EXPECT_EQ(slot_->peek()->world.revision, revision);
        EXPECT_FALSE(actor.dirty());
    }  // the writer finishes the queued copy
    EXPECT_EQ(stored().world.revision, revision);
}

// Without live observations only the tick counts; the save comes even when nothing changed.
TEST_F(WorldActorTest, PoliciesChangedOnAQuietWorldRaisesTheRevisionByOne) {
    {
        WorldActor actor = start();
        const std::uint64_t r0 = actor.world().revision;
        actor.handle(WorldMessage{WorldMessage::PoliciesChanged{}});
        EXPECT_EQ(actor.world().revision, r0 + 1);
        EXPECT_EQ(drain(), (std::vector<WorldEvent>{bare(r0 + 1)}));
    }
    // The actor is gone by here, so its queued save is done. A stored revision of 1 means the
    // fresh world began at 0.
    EXPECT_EQ(stored().world.revision, 1u);
}

TEST_F(WorldActorTest, CommandAnswersTheRevisionOrUnknownObservation) {
    seed();
    WorldActor actor = start();
    const std::uint64_t r0 = actor.world().revision;
    // Builds a user decision, stamped now, to retract an observation by numeric id.
    const auto retract = [](std::uint64_t id) {
        return core::WorldCommand{core::Decide{
            core::Decision{core::Timestamp::now(), core::Retract{ObservationId(core::u128{id})}}}};
    };
    {
        auto [tx, rx] = make_oneshot<CommandAnswer>();
        actor.handle(WorldMessage{WorldMessage::Command{retract(77), std::move(tx)}});
        // Id 77 is not in the seeded world, so the command is refused, nothing changes and no
        // event is sent.
        EXPECT_EQ(answer(rx), std::unexpected(CommandRefusal{UnknownObservation{}}));
        EXPECT_EQ(actor.world().revision, r0);
        EXPECT_TRUE(drain().empty());
    }
    {
        auto [tx, rx] = make_oneshot<CommandAnswer>();
        actor.handle(WorldMessage{WorldMessage::Command{retract(4), std::move(tx)}});
        // Observation 4, the seeded live one, is retracted, and the answer is the new revision r0
        // + 1.
        EXPECT_EQ(answer(rx), r0 + 1);
        EXPECT_TRUE(actor.world().observations.at(ObservationId(4)).retracted_at);
        // A user action is queued at once.
        EXPECT_FALSE(actor.dirty());
    }
}

TEST_F(WorldActorTest, RecordLaunchCountsSaturatesPublishesAndSendsNoEvent) {
    core::LaunchStats usage = core::testing::fixture_usage();
    // Starts one below the 32-bit maximum, so the first counted launch reaches the maximum and the
    // next one must saturate there.
    usage[CapabilityId(20)].use_count = std::numeric_limits<std::uint32_t>::max() - 1;
    seed(usage);
    WorldActor actor = start();
    const std::uint64_t r0 = actor.world().revision;
    const auto launch = [&](std::uint64_t capability, std::optional<std::string> scheme) {
        auto [tx, rx] = make_oneshot<std::optional<LaunchReply>>();
        actor.handle(WorldMessage{WorldMessage::RecordLaunch{CapabilityId(core::u128{capability}),
                                                             std::move(scheme), std::move(tx)}});
        return answer(rx);
    };
    auto before = slot_->peek();
    // Capability 5 is not in the world, so the launch gives no reply value and counts nothing.
    EXPECT_EQ(launch(5, std::nullopt), std::nullopt);
    EXPECT_EQ(launch(20, "https"), std::nullopt);  // schemes match exactly
    EXPECT_EQ(launch(20, "HTTP"), std::nullopt);
    EXPECT_EQ(actor.usage(), slot_->peek()->usage);
    // Refused launches neither count nor republish.
    EXPECT_EQ(slot_->peek(), before);

    // No endpoint is backed by a live observation: all count, and the host name wins.
    EXPECT_EQ(launch(20, "http"), (LaunchReply{"http://nas.local:5000", "http"}));
    EXPECT_NE(slot_->peek(), before);
    EXPECT_EQ(actor.usage().at(CapabilityId(20)).use_count,
              std::numeric_limits<std::uint32_t>::max());
    ASSERT_TRUE(launch(20, std::nullopt));
    EXPECT_EQ(actor.usage().at(CapabilityId(20)).use_count,
              std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(slot_->peek()->usage.at(CapabilityId(20)).use_count,
              std::numeric_limits<std::uint32_t>::max());
    EXPECT_TRUE(drain().empty());
    // A launch changes usage only, so no event is sent and the revision stays at r0.
    EXPECT_EQ(actor.world().revision, r0);
    // Saved at once, not left for the timer.
    EXPECT_FALSE(actor.dirty());
    // The save runs on the writer thread, so the stored count is polled until it appears.
    EXPECT_TRUE(testing::eventually([&] {
        return stored().usage.at(CapabilityId(20)).use_count ==
               std::numeric_limits<std::uint32_t>::max();
    }));
}

TEST_F(WorldActorTest, SnapshotAnswersACopyWithoutPublishing) {
    seed();
    WorldActor actor = start();
    auto before = slot_->peek();
    auto [tx, rx] = make_oneshot<std::shared_ptr<const WorldSnapshot>>();
    actor.handle(WorldMessage{WorldMessage::Snapshot{std::move(tx)}});
    auto copy = answer(rx);
    ASSERT_NE(copy, nullptr);
    // A new snapshot object, not the published pointer, holding the same content the actor has.
    EXPECT_NE(copy, before);
    EXPECT_EQ(copy->world.entities, actor.world().entities);
    EXPECT_EQ(copy->usage, actor.usage());
    EXPECT_EQ(slot_->peek(), before);
}

// An mdns printer observation with a host name, a LAN address and a DNS-SD service on port 631,
// which expires an hour after it was seen.
core::Observation printer_observation(core::Timestamp seen) {
    core::Observation o;
    o.source = "mdns";
    o.payload = {core::attr::Hostname{"printer.local", core::HostnameSource::Mdns},
                 core::attr::Address{*core::parse_ip_addr("192.168.1.30"), core::AddressScope::Lan},
                 core::attr::DnsSd{"Office Printer", "_ipp._tcp", "printer.local.", 631, {}}};
    o.first_seen_at = seen;
    o.last_seen_at = seen;
    o.expires_at = seen.plus_seconds(3600);
    return o;
}

TEST_F(WorldActorTest, ApplyPublishesSendsNoticesAnnouncesAndWaitsForTheSaveTimer) {
    WorldActor actor = start();  // a fresh database: the empty world
    EXPECT_TRUE(lines_.out.empty());
    auto first = slot_->peek();
    ASSERT_NE(first, nullptr);

    const core::Timestamp now = core::Timestamp::now();
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{printer_observation(now)}}});
    const std::uint64_t revision = actor.world().revision;
    std::vector<WorldEvent> events = drain();
    ASSERT_FALSE(events.empty());
    // Every event carries the revision reached by the apply; an observation.recorded notice names
    // no entity, capability or survivor.
    for (const WorldEvent& event : events) {
        EXPECT_EQ(event.revision, revision);
        if (event.kind == "observation.recorded") {
            EXPECT_FALSE(event.entity_id || event.capability_id || event.absorbed_by);
        }
    }
    EXPECT_NE(slot_->peek(), first);
    EXPECT_EQ(slot_->peek()->world.revision, revision);
    ASSERT_EQ(lines_.out.size(), 1u);
    // rfind from position 0 checks that the line starts with the check mark.
    EXPECT_EQ(lines_.out[0].rfind("✓ ", 0), 0u);
    // Less than 5 s since the start: the save waits for the timer.
    EXPECT_TRUE(actor.dirty());

    // The same observation again, same times, then a tick: nothing to publish or send.
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{printer_observation(now)}}});
    drain();
    auto published = slot_->peek();
    actor.handle(WorldMessage{WorldMessage::Apply{core::Tick{now}}});
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(slot_->peek(), published);
    // Both later applications still raised the revision, one each, although nothing was published
    // or sent.
    EXPECT_EQ(actor.world().revision, revision + 2);
    EXPECT_EQ(lines_.out.size(), 1u);

    // The timer performs the deferred save and clears the dirty flag.
    actor.on_save_timer();
    EXPECT_FALSE(actor.dirty());
}

TEST_F(WorldActorTest, AnApplicationAfterALaunchComparesWithTheCountedUsage) {
    WorldActor actor = start();
    const core::Timestamp now = core::Timestamp::now();
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{printer_observation(now)}}});
    ASSERT_EQ(actor.world().capabilities.size(), 1u);
    // The printer's is the only capability, so it is taken from the map's first entry.
    const core::CapabilityId printer = actor.world().capabilities.begin()->first;

    auto [tx, rx] = make_oneshot<std::optional<LaunchReply>>();
    actor.handle(WorldMessage{WorldMessage::RecordLaunch{printer, std::nullopt, std::move(tx)}});
    ASSERT_TRUE(answer(rx));
    // A launch queues its save at once, so the world is not dirty afterwards.
    EXPECT_FALSE(actor.dirty());
    drain();

    // Nothing changes: the launch's count must not pass for a change of this application.
    auto published = slot_->peek();
    actor.handle(WorldMessage{WorldMessage::Apply{core::Tick{now}}});
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(slot_->peek(), published);
    // Because the tick is compared with the usage as counted, neither a new snapshot nor a pending
    // save follows.
    EXPECT_FALSE(actor.dirty());
}

TEST_F(WorldActorTest, AFailedSaveIsReportedOnceAndRetriedByTheTimer) {
    seed();
    WorldActor actor = start();
    // The start-up save goes through before the table is broken.
    ASSERT_TRUE(eventually([&] { return stored().world.revision == actor.world().revision; }));
    {
        auto other = core::Store::open(db());
        // Dropping separations makes later saves fail while the actor keeps its in-memory world.
        ASSERT_TRUE(other->connection().exec("DROP TABLE separations"));
    }
    const auto wait_for_errors = [&](std::size_t n) {
        // Waits until at least n errors exist, then returns the actual count so the test also sees
        // any extra errors.
        eventually([&] { return lines_.error_count() >= n; });
        return lines_.error_count();
    };
    actor.handle(WorldMessage{WorldMessage::PoliciesChanged{}});
    // PoliciesChanged queues a save at once, and its failure is written as exactly one error line.
    ASSERT_EQ(wait_for_errors(1), 1u);
    EXPECT_TRUE(lines_.errors[0].starts_with("save world: ")) << lines_.errors[0];
    EXPECT_TRUE(lines_.errors[0].ends_with("\n"));
    actor.on_save_timer();  // the failure makes the world dirty again: written again
    EXPECT_EQ(wait_for_errors(2), 2u);
}

TEST(WorldActorDigests, DifferentContentNeverCollides) {
    core::World a;
    core::World b;
    core::Entity e;
    e.id = EntityId(1);
    // a holds one entity with a long punctuated name, and b holds two entities with short names;
    // their projection digests must differ.
    e.display_name = "x:Current|e:2:y";
    a.entities[e.id] = e;
    e.display_name = "x";
    b.entities[e.id] = e;
    e.id = EntityId(2);
    e.display_name = "y";
    b.entities[e.id] = e;
    EXPECT_NE(projection_digest(a), projection_digest(b));

    core::World c = b;
    c.entities.at(EntityId(2)).absorbed_by = EntityId(1);
    core::World d = b;
    d.entities.erase(EntityId(2));
    EXPECT_EQ(projection_digest(c), projection_digest(d));  // absorbed entities are not shown

    core::World f = d;
    // f and g differ only in the second field of last_seen_at. Observations count toward the
    // persistence digest but not toward the projection digest.
    f.observations[ObservationId(3)].last_seen_at = core::Timestamp{100, 900};
    core::World g = d;
    g.observations[ObservationId(3)].last_seen_at = core::Timestamp{100, 0};
    EXPECT_EQ(persistence_digest(f), persistence_digest(g));  // whole seconds
    EXPECT_EQ(projection_digest(f), projection_digest(d));
    EXPECT_NE(persistence_digest(f), persistence_digest(d));

    core::LaunchStats u1{{CapabilityId(1), core::Usage{core::Timestamp{5, 0}, 1}}};
    core::LaunchStats u2{{CapabilityId(1), core::Usage{core::Timestamp{5, 0}, 2}}};
    // Only the count differs, 1 against 2, and the usage digest tells them apart.
    EXPECT_NE(usage_digest(u1), usage_digest(u2));
}

// Readers that ask before the first publication wait and are released by it; the task ends
// when every sender has gone.
TEST_F(WorldActorTest, TheTaskReleasesWaitingReadersAndEndsWhenTheChannelCloses) {
    seed();
    asio::io_context ctx;
    auto [tx, rx] = make_channel<WorldMessage>();
    std::shared_ptr<const WorldSnapshot> seen;
    // The reader is spawned first and suspends, because the slot holds no snapshot yet.
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { seen = co_await current_world_snapshot(*slot_); },
        asio::detached);
    auto store = core::Store::open(db());
    ASSERT_TRUE(store);
    // The actor runs on a strand and handles the queued Refresh before it finds the channel
    // closed.
    asio::co_spawn(asio::make_strand(ctx),
                   world_actor(std::move(*store), std::move(rx), events_, slot_), asio::detached);
    ASSERT_TRUE(tx.send(WorldMessage{WorldMessage::Refresh{}}));
    { auto gone = std::move(tx); }
    ctx.run();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->world.revision, 43u);
    // The Refresh gave exactly one bare event at 43, the start-up revision.
    EXPECT_EQ(drain(), (std::vector<WorldEvent>{bare(43)}));
}

}  // namespace
}  // namespace karvo

namespace karvo {
namespace {

// Each change kind maps to one event kind and fills only the id slot that kind names. A merge also
// puts the survivor in absorbed_by, and observation.recorded carries no id.
TEST(WorldActorEvents, EachNoticeCarriesTheIdsOfItsKind) {
    using core::WorldChange;
    const EntityId e(core::u128{3});
    const EntityId survivor(core::u128{2});
    const CapabilityId c(core::u128{9});
    struct Case {
        WorldChange change;
        WorldEvent event;
    };
    const std::vector<Case> cases = {
        {WorldChange::entity_upserted(e), {7, "entity.upsert", e, std::nullopt, std::nullopt}},
        {WorldChange::entity_presence(e), {7, "entity.presence", e, std::nullopt, std::nullopt}},
        {WorldChange::entity_merged(e, survivor), {7, "entity.merged", e, std::nullopt, survivor}},
        {WorldChange::entity_forgotten(e), {7, "entity.forgotten", e, std::nullopt, std::nullopt}},
        {WorldChange::capability_upserted(c),
         {7, "capability.upsert", std::nullopt, c, std::nullopt}},
        {WorldChange::capability_presence(c),
         {7, "capability.presence", std::nullopt, c, std::nullopt}},
        {WorldChange::ambiguity_changed(),
         {7, "ambiguity.changed", std::nullopt, std::nullopt, std::nullopt}},
        {WorldChange::observation_recorded(ObservationId(core::u128{5})),
         {7, "observation.recorded", std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(world_event(c.change, 7), c.event) << c.event.kind;
}

TEST(WorldActorEvents, ABareEventOnlyWhenTheProjectionChangedWithoutNotices) {
    const std::vector<core::WorldChange> none;
    const std::vector<core::WorldChange> two = {core::WorldChange::ambiguity_changed(),
                                                core::WorldChange::ambiguity_changed()};
    // No notices and a changed projection give one bare event, and no change gives none. Notices
    // are sent one each with no bare event added, even when two are identical.
    EXPECT_EQ(events_for(none, true, 4), (std::vector<WorldEvent>{bare(4)}));
    EXPECT_TRUE(events_for(none, false, 4).empty());
    EXPECT_EQ(events_for(two, true, 4).size(), 2u);
}

}  // namespace
}  // namespace karvo
