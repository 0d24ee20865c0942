/*
 * Tests how the world actor handles manual entries: creating, editing and retracting an
 * observation whose source is manual, with each request answered on a oneshot reply. Each request
 * is checked against the live world and a preview before anything is applied. A refusal at that
 * stage leaves the revision, the published snapshot and the event stream as they were. An accepted
 * operation raises the revision, sends the engine's notices followed by one bare event,
 * republishes and queues a save before answering. entry builds the observation under test, and
 * WorldActorManual wraps sending and checking. The last test calls manual_entry_outcome directly
 * on a hand-built world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/actor/world_actor.hpp"
#include "tests/src/actor/world_actor_fixture.hpp"

namespace karvo {
namespace {

using core::EntryError;
using core::EntryErrorKind;
using core::ObservationId;
using testing::answer;
using testing::bare;
using testing::WorldActorTest;

constexpr const char* kManualPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kOtherPin = "0e984725-c51c-4bf4-9960-e1c80e27aba0";
const core::attr::Extension kHostKey{"host-key", "mac:aa:bb:cc:dd:ee:01"};

core::Observation entry(std::string name = "NAS", std::vector<core::Attribute> extra = {kHostKey},
                        std::string pin = kManualPin) {
    core::Observation o;
    o.source = "manual";
    o.payload.push_back(core::attr::Entry{std::move(pin), std::move(name), "", "http", "10.0.0.5",
                                          std::uint16_t{8080}, std::nullopt});
    for (auto& a : extra) o.payload.push_back(std::move(a));
    o.first_seen_at = o.last_seen_at = core::Timestamp::now();
    return o;
}

class WorldActorManual : public WorldActorTest {
  protected:
    // The reply has an outer error, which carries text, around the answer. Only that outer failure
    // fails the test here; refusals come back inside the answer, and a default answer stands in
    // when the reply failed.
    ManualEntryAnswer manual(WorldActor& actor, ManualEntryOp op) {
        auto [tx, rx] = make_oneshot<ManualEntryReply>();
        actor.handle(WorldMessage{WorldMessage::ManualEntry{std::move(op), std::move(tx)}});
        ManualEntryReply got = answer(rx);
        EXPECT_TRUE(got) << got.error().text;
        return got.value_or(ManualEntryAnswer{});
    }
    static ManualEntryOp create(core::Observation o) { return {ManualEntryOp::Create{o}}; }
    static ManualEntryOp edit(ObservationId id, core::Observation o) {
        return {ManualEntryOp::Edit{id, o}};
    }
    static ManualEntryOp retract(ObservationId id) { return {ManualEntryOp::Retract{id}}; }

    // The events of a completed operation: the engine's notices, then one bare event, all
    // with the revision answered.
    void expect_finished(std::uint64_t revision) {
        const std::vector<WorldEvent> events = drain();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), bare(revision));
        for (const WorldEvent& event : events) EXPECT_EQ(event.revision, revision);
        // The snapshot is published before the answer, so the slot already shows the answered
        // revision.
        EXPECT_EQ(slot_->peek()->world.revision, revision);
    }

    // A refusal before the operation: nothing applied, published or sent.
    void expect_refused(WorldActor& actor, ManualEntryOp op, EntryError error) {
        // Captured before sending, because a refusal must report the revision that was current
        // when it was checked.
        const std::uint64_t revision = actor.world().revision;
        const auto published = slot_->peek();
        const ManualEntryAnswer got = manual(actor, std::move(op));
        EXPECT_EQ(got, std::unexpected(ManualEntryFailure{error, revision}))
            << core::entry_error_code(error.kind);
        EXPECT_EQ(actor.world().revision, revision);
        // Pointer equality: a refusal must not republish, not even an identical snapshot.
        EXPECT_EQ(slot_->peek(), published);
        EXPECT_TRUE(drain().empty());
    }
};

TEST_F(WorldActorManual, CreateAnswersTheObservationAndTheCapabilityOfItsPin) {
    ManualEntryOutcome created;
    {
        // The actor is destroyed at the end of this block, so the writer finishes the queued save
        // before stored() reads the file.
        WorldActor actor = start();
        const std::uint64_t r0 = actor.world().revision;
        const ManualEntryAnswer got = manual(actor, create(entry()));
        ASSERT_TRUE(got) << core::entry_error_code(got.error().error.kind);
        created = *got;
        const core::World& world = actor.world();
        // An accepted create costs one revision: r0 becomes r0 + 1.
        EXPECT_EQ(created.revision, r0 + 1);
        EXPECT_EQ(world.revision, created.revision);
        EXPECT_EQ(created.observation_id, world.manual_observation_for_pin(kManualPin));
        ASSERT_TRUE(created.capability_id);
        const auto& identities = world.capabilities.at(*created.capability_id).identities;
        // The capability is found through the identity string "manual:" followed by the pin.
        EXPECT_NE(std::ranges::find(identities, std::string("manual:") + kManualPin),
                  identities.end());
        expect_finished(created.revision);
        EXPECT_EQ(lines_.out.size(), 1u);  // the new device
        EXPECT_FALSE(actor.dirty());       // queued before the answer
    }
    EXPECT_TRUE(stored().world.observations.contains(*created.observation_id));
}

TEST_F(WorldActorManual, CreateRefusedByThePreviewChangesNothing) {
    WorldActor actor = start();
    core::Observation discovered = entry();
    discovered.source = "mdns";
    // An Entry attribute with another pin, placed after the first, gives one observation two
    // entries, which the preview refuses as NoEntry.
    const core::attr::Entry second{kOtherPin, "x", "", "http", "h", std::nullopt, std::nullopt};
    // All three refusals run on the same actor, so each must leave the actor unchanged for the
    // next one.
    expect_refused(actor, create(entry("NAS", {})), {EntryErrorKind::HostRequired, {}});
    expect_refused(actor, create(discovered), {EntryErrorKind::NotManual, {}});
    expect_refused(actor, create(entry("NAS", {kHostKey, second})), {EntryErrorKind::NoEntry, {}});
}

TEST_F(WorldActorManual, EditAndRetractCheckTheLiveWorldFirst) {
    WorldActor actor = start();
    const ManualEntryAnswer created = manual(actor, create(entry()));
    ASSERT_TRUE(created);
    const ObservationId first = *created->observation_id;
    drain();

    // A discovered observation is no manual entry.
    core::Observation printer;
    printer.source = "mdns";
    printer.payload = {core::attr::Hostname{"printer.local", core::HostnameSource::Mdns}};
    printer.first_seen_at = printer.last_seen_at = core::Timestamp::now();
    printer.expires_at = printer.last_seen_at.plus_seconds(3600);
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{printer}}});
    drain();
    // An Apply has no reply, so the id of the mdns observation is found by scanning the world
    // afterwards.
    ObservationId discovered{};
    for (const auto& [id, o] : actor.world().observations) {
        if (o.source == "mdns") discovered = id;
    }

    const ObservationId unknown{core::u128{999}};
    // Id 999 is not in this world, so both edit and retract are refused as Missing.
    expect_refused(actor, edit(unknown, entry()), {EntryErrorKind::Missing, {}});
    expect_refused(actor, retract(unknown), {EntryErrorKind::Missing, {}});
    expect_refused(actor, edit(discovered, entry()), {EntryErrorKind::NotManual, {}});
    expect_refused(actor, retract(discovered), {EntryErrorKind::NotManual, {}});

    // An edit stands the new version in for the pin, under the same capability.
    const ManualEntryAnswer edited = manual(actor, edit(first, entry("Renamed")));
    ASSERT_TRUE(edited) << core::entry_error_code(edited.error().error.kind);
    // The edit records a new observation and marks the old one retracted, so the pin now maps to
    // the new id.
    EXPECT_NE(edited->observation_id, first);
    EXPECT_EQ(edited->observation_id, actor.world().manual_observation_for_pin(kManualPin));
    EXPECT_EQ(edited->capability_id, created->capability_id);
    EXPECT_EQ(edited->revision, actor.world().revision);
    EXPECT_TRUE(actor.world().observations.at(first).retracted_at);
    expect_finished(edited->revision);
    EXPECT_FALSE(actor.dirty());

    // The replaced version names the one that replaced it.
    expect_refused(actor, edit(first, entry("Again")),
                   {EntryErrorKind::Superseded, edited->observation_id});
    expect_refused(actor, retract(first), {EntryErrorKind::Superseded, edited->observation_id});

    const ManualEntryAnswer retracted = manual(actor, retract(*edited->observation_id));
    // Retracting the current version answers no observation and no capability, only the new
    // revision.
    EXPECT_EQ(retracted, (ManualEntryOutcome{std::nullopt, std::nullopt, actor.world().revision}));
    EXPECT_TRUE(actor.world().observations.at(*edited->observation_id).retracted_at);
    expect_finished(actor.world().revision);
    // Nothing stands for the pin any more.
    expect_refused(actor, edit(*edited->observation_id, entry()),
                   {EntryErrorKind::Superseded, std::nullopt});
}

// The engine's own refusal comes after the checks: it is answered, and the browsers are still
// told to reload.
TEST_F(WorldActorManual, AnEditTheEngineRefusesIsAnsweredWithItsKind) {
    WorldActor actor = start();
    const ManualEntryAnswer created = manual(actor, create(entry()));
    ASSERT_TRUE(created);
    drain();
    const std::uint64_t revision = actor.world().revision;
    const auto published = slot_->peek();
    // The same observation with a different pin: the live checks pass, and the engine itself
    // refuses with PinMismatch.
    const ManualEntryAnswer got =
        manual(actor, edit(*created->observation_id, entry("NAS", {kHostKey}, kOtherPin)));
    EXPECT_EQ(got,
              std::unexpected(ManualEntryFailure{{EntryErrorKind::PinMismatch, {}}, revision}));
    EXPECT_EQ(actor.world().revision, revision);
    // Unlike a refusal from the checks, this one still sends one bare event at the unchanged
    // revision and republishes the slot.
    EXPECT_EQ(drain(), (std::vector<WorldEvent>{bare(revision)}));
    EXPECT_NE(slot_->peek(), published);
}

// A launch opens the device's new address only where the routes allow it: the table is read
// for each launch.
TEST_F(WorldActorManual, ALaunchOfAnEntryFollowsItsDeviceAsTheRoutesAllow) {
    WorldActor actor = start();
    const ManualEntryAnswer created = manual(actor, create(entry()));
    ASSERT_TRUE(created && created->capability_id);
    // The neighbour observation carries the MAC from the entry's host key and a new LAN address,
    // so the launch follows the device to 192.168.1.9.
    core::Observation neighbour;
    neighbour.source = "neighbor";
    neighbour.payload = {
        core::attr::Mac{"aa:bb:cc:dd:ee:01"},
        core::attr::Address{*core::parse_ip_addr("192.168.1.9"), core::AddressScope::Lan},
        core::attr::Extension{"iface", "eth0"}};
    neighbour.first_seen_at = neighbour.last_seen_at = core::Timestamp::now();
    neighbour.expires_at = neighbour.last_seen_at.plus_seconds(3600);
    actor.handle(WorldMessage{WorldMessage::Apply{core::Observe{neighbour}}});

    // Each call sends a fresh RecordLaunch with no scheme, so the route table is read again each
    // time.
    const auto launch = [&] {
        auto [tx, rx] = make_oneshot<std::optional<LaunchReply>>();
        actor.handle(WorldMessage{
            WorldMessage::RecordLaunch{*created->capability_id, std::nullopt, std::move(tx)}});
        return answer(rx);
    };
    // With an empty route table, the device's newly observed address is used.
    EXPECT_EQ(launch(), (LaunchReply{"http://192.168.1.9:8080", "http"}));
    // The stored address's network is directly connected and the device is not on it.
    routes_ = {core::RouteRow{"eth0", core::route_word({10, 0, 0, 0}),
                              core::route_word({255, 255, 255, 0})}};
    EXPECT_EQ(launch(), (LaunchReply{"http://10.0.0.5:8080", "http"}));
}

TEST(ManualEntryOutcome, NamesTheFirstCapabilityHoldingThePinExactly) {
    core::World world;
    world.revision = 7;
    core::Observation o = entry();
    o.id = ObservationId{core::u128{1}};
    world.observations[o.id] = o;
    const auto capability = [&](std::uint64_t id, std::vector<std::string> identities) {
        core::Capability c;
        c.id = core::CapabilityId{core::u128{id}};
        c.identities = std::move(identities);
        world.capabilities[c.id] = c;
    };
    // Capability 5 holds the pin followed by an extra character. It is passed over because only an
    // exact match counts.
    capability(5, {std::string("manual:") + kManualPin + "x"});
    // Capabilities 9 and 12 both hold the identity exactly, and 9, the first of them, is named.
    capability(9, {"mdns:nas", std::string("manual:") + kManualPin});
    capability(12, {std::string("manual:") + kManualPin});
    EXPECT_EQ(manual_entry_outcome(world, o.id),
              (ManualEntryOutcome{o.id, core::CapabilityId{core::u128{9}}, 7}));
    // With no observation there is no capability, but the revision is still answered.
    EXPECT_EQ(manual_entry_outcome(world, std::nullopt),
              (ManualEntryOutcome{std::nullopt, std::nullopt, 7}));
    const ObservationId gone{core::u128{2}};
    // An id that the world lacks is echoed back with no capability.
    EXPECT_EQ(manual_entry_outcome(world, gone), (ManualEntryOutcome{gone, std::nullopt, 7}));
}

}  // namespace
}  // namespace karvo
