// The world channel's lanes: a person's request never waits behind discovery traffic, and what
// discovery leaves waiting is bounded.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/observation_send.hpp"

namespace karvo {
namespace {

core::Observation device(int n, std::int64_t at) {
    return discovery_observation(
        "ssdp",
        {core::attr::Ssdp{"uuid:fake-" + std::to_string(n) + "::upnp:rootdevice",
                          "fake-" + std::to_string(n), "upnp:rootdevice",
                          "http://192.168.1.20/d/" + std::to_string(n) + ".xml"}},
        1800, core::Timestamp{at});
}

WorldMessage observe(core::Observation observation) {
    return WorldMessage{WorldMessage::Apply{core::Observe{std::move(observation)}}};
}

const core::Observation* observed(const WorldMessage& message) {
    const auto* apply = std::get_if<WorldMessage::Apply>(&message.body);
    if (!apply) return nullptr;
    const auto* observe = std::get_if<core::Observe>(&apply->command);
    return observe ? &observe->observation : nullptr;
}

// A flood larger than the discovery bound is queued first, yet the person's Command and a Refresh
// sent after it come out ahead of all of it.
TEST(WorldLanes, APersonsRequestOvertakesAFullDiscoveryBacklog) {
    auto [tx, rx] = make_channel<WorldMessage>();
    // Sends 500 observations beyond kDiscoveryIntakeCapacity, so exactly 500 of them must be
    // turned away.
    const int flood = static_cast<int>(kDiscoveryIntakeCapacity) + 500;
    // Every send reports success even past the bound, so the sender is never told of the excess;
    // the drop shows only in the count drained at the end.
    for (int n = 0; n < flood; ++n) ASSERT_TRUE(tx.send(observe(device(n, 1000))));
    auto [reply_tx, reply_rx] = make_oneshot<CommandAnswer>();
    tx.send(
        WorldMessage{WorldMessage::Command{core::Observe{device(-1, 1000)}, std::move(reply_tx)}});
    tx.send(WorldMessage{WorldMessage::Refresh{}});

    // The Command is taken first and the Refresh second, although both were sent after every
    // observation.
    auto first = rx.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::holds_alternative<WorldMessage::Command>(first->body));
    auto second = rx.try_recv();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::holds_alternative<WorldMessage::Refresh>(second->body));

    // Discovery kept its order and its bound; the excess was turned away.
    std::size_t waiting = 0;
    // The udn must count up from fake-0, so the oldest observations are the ones kept and
    // fake-capacity through fake-(capacity+499) are the ones dropped.
    while (auto message = rx.try_recv()) {
        const core::Observation* o = observed(*message);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(o->payload[0]).udn,
                  "fake-" + std::to_string(waiting));
        ++waiting;
    }
    EXPECT_EQ(waiting, kDiscoveryIntakeCapacity);
}

// Observations of the same facts from the same source merge while waiting; a different source or
// an already taken message does not.
TEST(WorldLanes, AWaitingObservationOfTheSameFactsIsReplacedByTheNewer) {
    auto [tx, rx] = make_channel<WorldMessage>();
    tx.send(observe(device(1, 1000)));
    tx.send(observe(device(2, 1000)));
    // This replaces device(1, 1000) where it waits, so it keeps the first place: a carries 1030
    // and b is still fake-2.
    tx.send(observe(device(1, 1030)));
    // The same facts from another source are another observation.
    core::Observation other = device(1, 1040);
    other.source = "upnp";
    tx.send(observe(other));

    auto a = rx.try_recv();
    auto b = rx.try_recv();
    auto c = rx.try_recv();
    ASSERT_TRUE(a && b && c);
    // Only three messages wait, which proves the 1030 observation took the 1000 one's slot instead
    // of adding a fourth.
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(observed(*a)->first_seen_at, core::Timestamp{1030});
    EXPECT_EQ(core::attribute_get<core::attr::Ssdp>(observed(*b)->payload[0]).udn, "fake-2");
    EXPECT_EQ(observed(*c)->source, "upnp");

    // Taken, it is no longer waiting: the next one queues behind.
    tx.send(observe(device(1, 1060)));
    auto d = rx.try_recv();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(observed(*d)->first_seen_at, core::Timestamp{1060});
}

// Five waiting ticks collapse into one that carries the newest time, and that tick is received
// ahead of an observation sent before it.
TEST(WorldLanes, TicksThatPiledUpCountOnceAndGoFirst) {
    auto [tx, rx] = make_channel<WorldMessage>();
    tx.send(observe(device(1, 1000)));
    for (std::int64_t t = 1; t <= 5; ++t) {
        tx.send(WorldMessage{WorldMessage::Apply{core::Tick{core::Timestamp{1000 + t}}}});
    }
    auto tick = rx.try_recv();
    ASSERT_TRUE(tick.has_value());
    const auto& apply = std::get<WorldMessage::Apply>(tick->body);
    // 1000 + 5 is the last tick sent, so only the latest time survives the merge.
    EXPECT_EQ(std::get<core::Tick>(apply.command).now, core::Timestamp{1005});
    auto next = rx.try_recv();
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(observed(*next), nullptr);
    EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
}  // namespace karvo
