/*
 * Tests WorldActor's durability rules against a real Store. A command is answered only after its
 * change is saved, and a failed save is answered as SaveFailed, logged, and retried when the save
 * timer fires. A repeated observation is saved with its latest times. A manual-entry create waits
 * for its save. A spaced withdrawal is answered as soon as it is applied, and a later save check
 * stores it. Replies come through oneshot channels read by answer().
 */
#include <gtest/gtest.h>

#include <string>

#include "src/actor/world_actor.hpp"
#include "tests/src/actor/world_actor_fixture.hpp"

namespace karvo {
namespace {

using core::ObservationId;
using testing::answer;
using testing::WorldActorTest;

// Builds a Retract decision for the given observation id, stamped with the current time.
core::WorldCommand retract(std::uint64_t id) {
    return core::WorldCommand{core::Decide{
        core::Decision{core::Timestamp::now(), core::Retract{ObservationId(core::u128{id})}}}};
}

class WorldActorDurable : public WorldActorTest {
  protected:
    // An actor whose every save fails, as on a full disk.
    WorldActor start_failing() {
        // Opens the same database file that db() names for the fixture.
        auto store = core::Store::open(db());
        EXPECT_TRUE(store);
        EXPECT_TRUE(store->connection().exec("PRAGMA query_only = 1"));
        auto actor = WorldActor::start(std::move(*store), handles());
        EXPECT_TRUE(actor) << actor.error();
        return std::move(*actor);
    }
};

// The answer promises the change is in the database: a kill right after it loses nothing.
TEST_F(WorldActorDurable, ACommandIsAnsweredOnceItsChangeIsStored) {
    seed();
    WorldActor actor = start();
    auto [tx, rx] = make_oneshot<CommandAnswer>();
    actor.handle(WorldMessage{WorldMessage::Command{retract(4), std::move(tx)}});
    // answer() waits for the reply, so by now the save has either committed or failed.
    const CommandAnswer got = answer(rx);
    ASSERT_TRUE(got);
    // Reads the store from disk. It relies on seed() having stored observation 4.
    EXPECT_TRUE(stored().world.observations.at(ObservationId(4)).retracted_at);
}

// A repeat moves only the observation's times; the save after it holds the later ones, not the
// world of an earlier snapshot.
TEST_F(WorldActorDurable, ASaveHoldsTheLatestRepeat) {
    WorldActor actor = start();
    const core::Timestamp seen = core::Timestamp::now();
    core::Observation o;
    o.source = "mdns";
    o.payload = {core::attr::Hostname{"printer.local", core::HostnameSource::Mdns},
                 core::attr::DnsSd{"Office Printer", "_ipp._tcp", "printer.local.", 631, {}}};
    o.first_seen_at = seen;
    o.last_seen_at = seen;
    o.expires_at = seen.plus_seconds(3600);
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{o}}});

    o.last_seen_at = seen.plus_seconds(60);
    o.expires_at = seen.plus_seconds(3660);
    // The second Observe repeats the same payload with later times. It must update the one
    // observation rather than add a new one.
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{o}}});
    auto [tx, rx] = make_oneshot<std::expected<void, SaveFailed>>();
    actor.handle(WorldMessage{WorldMessage::Save{std::move(tx)}});
    ASSERT_TRUE(answer(rx));

    const auto world = stored().world;
    ASSERT_EQ(world.observations.size(), 1u);
    // The stored last_seen_at is the later one, 60 s after the first sighting.
    EXPECT_EQ(world.observations.begin()->second.last_seen_at.seconds, seen.seconds + 60);
}

TEST_F(WorldActorDurable, AFailedSaveIsReportedAndRetriedByTheSaveCheck) {
    seed();
    WorldActor actor = start_failing();
    // A baseline count, so only errors logged by this save attempt are counted.
    const std::size_t errors_before = lines_.error_count();
    auto [tx, rx] = make_oneshot<CommandAnswer>();
    actor.handle(WorldMessage{WorldMessage::Command{retract(4), std::move(tx)}});
    const CommandAnswer got = answer(rx);
    ASSERT_FALSE(got);
    // The failure arrives as SaveFailed with a non-empty text.
    const auto* failed = std::get_if<SaveFailed>(&got.error());
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->text.empty());
    // The retraction never reached the database.
    EXPECT_FALSE(stored().world.observations.at(ObservationId(4)).retracted_at);
    // The error line may be logged after the answer, so the count is polled.
    ASSERT_TRUE(testing::eventually([&] { return lines_.error_count() > errors_before; }));

    // The change is still owed to the database: the next check saves again.
    const std::size_t errors_after = lines_.error_count();
    // The store is still read-only, so the retried save fails and logs another error. That shows
    // the change is still pending.
    actor.on_save_timer();
    EXPECT_TRUE(testing::eventually([&] { return lines_.error_count() > errors_after; }));
}

core::Observation manual_entry() {
    core::Observation o;
    o.source = "manual";
    o.payload.push_back(core::attr::Entry{"6f9619ff-8b86-d011-b42d-00c04fc964ff", "NAS", "", "http",
                                          "10.0.0.5", std::uint16_t{8080}, std::nullopt});
    o.payload.push_back(core::attr::Extension{"host-key", "mac:aa:bb:cc:dd:ee:01"});
    o.first_seen_at = o.last_seen_at = core::Timestamp::now();
    return o;
}

ManualEntryReply entry_op(WorldActor& actor, ManualEntryOp op) {
    auto [tx, rx] = make_oneshot<ManualEntryReply>();
    actor.handle(WorldMessage{WorldMessage::ManualEntry{std::move(op), std::move(tx)}});
    return answer(rx);
}

TEST_F(WorldActorDurable, AManualEntryChangeWaitsForItsSaveToo) {
    WorldActor actor = start_failing();
    const ManualEntryReply got = entry_op(actor, ManualEntryOp{ManualEntryOp::Create{manual_entry()}});
    // The create is answered with the save's failure rather than with success.
    ASSERT_FALSE(got) << "answered before any save committed";
    EXPECT_FALSE(got.error().text.empty());
}

// A background task's withdrawal is answered once applied, whatever its save does, and the
// save check stores it like any other change.
TEST_F(WorldActorDurable, ASpacedWithdrawalWaitsForNoSaveAndTheSaveCheckStoresIt) {
    const ManualEntryOp::Saving spaced = ManualEntryOp::Saving::Spaced;
    {
        // Inside this scope the store rejects writes. The create fails to save, yet the slot
        // already shows its observation.
        WorldActor actor = start_failing();
        ASSERT_FALSE(entry_op(actor, ManualEntryOp{ManualEntryOp::Create{manual_entry()}}));
        const auto& observations = slot_->peek()->world.observations;
        ASSERT_EQ(observations.size(), 1u);
        const ObservationId id = observations.begin()->first;
        const ManualEntryReply got = entry_op(actor, ManualEntryOp{ManualEntryOp::Retract{id}, spaced});
        ASSERT_TRUE(got) << "a failing save held up the answer";
        ASSERT_TRUE(*got);
        // A withdrawal reply carries no observation id. Its revision equals the world's current
        // revision.
        EXPECT_FALSE((*got)->observation_id);
        EXPECT_EQ((*got)->revision, slot_->peek()->world.revision);
    }

    // A fresh actor with a writable store, to show that the save check really stores a spaced
    // withdrawal.
    WorldActor actor = start();
    const ManualEntryReply created =
        entry_op(actor, ManualEntryOp{ManualEntryOp::Create{manual_entry()}});
    ASSERT_TRUE(created && *created && (*created)->observation_id);
    const ObservationId id = *(*created)->observation_id;
    const ManualEntryReply withdrawn = entry_op(actor, ManualEntryOp{ManualEntryOp::Retract{id}, spaced});
    ASSERT_TRUE(withdrawn && *withdrawn);
    // The withdrawal's save is left to the save timer, so the stored retraction is polled for
    // afterwards.
    actor.on_save_timer();
    EXPECT_TRUE(testing::eventually(
        [&] { return stored().world.observations.at(id).retracted_at.has_value(); }));
}

}  // namespace
}  // namespace karvo
