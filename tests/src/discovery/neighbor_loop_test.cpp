/*
 * Checks what neighbor_pass sends when the neighbor table changes between two reads. Each call
 * takes the previous and current tables and sends one observation per IP and MAC pair over the
 * world channel. Pairs that changed or vanished get a lifetime of 0, and current pairs get 90
 * seconds.
 */
#include "src/discovery/neighbor_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "tests/core/world/world_builders.hpp"

namespace karvo {
namespace {

using karvo::core::test::ip;

struct NeighborSent {
    std::string mac;
    std::int64_t lifetime = 0;
    friend bool operator==(const NeighborSent&, const NeighborSent&) = default;
};

// Each observation must come from the neighbor source, with a LAN-scope address, a MAC and an
// iface extension, in that order. The recorded lifetime is the expiry minus the first-seen time,
// in seconds.
std::vector<NeighborSent> neighbor_sent(ChannelReceiver<WorldMessage>& rx) {
    std::vector<NeighborSent> sent;
    while (auto message = rx.try_recv()) {
        const auto& apply = std::get<WorldMessage::Apply>(message->body);
        const auto& o = std::get<core::Observe>(apply.command).observation;
        EXPECT_EQ(o.source, "neighbor");
        EXPECT_EQ(o.first_seen_at, o.last_seen_at);
        EXPECT_EQ(o.payload.size(), 3u);
        EXPECT_EQ(core::attribute_get<core::attr::Address>(o.payload[0]).scope,
                  core::AddressScope::Lan);
        EXPECT_EQ(core::attribute_get<core::attr::Extension>(o.payload[2]).key, "iface");
        sent.push_back({core::attribute_get<core::attr::Mac>(o.payload[1]).addr,
                        o.expires_at->seconds_since(o.first_seen_at)});
    }
    return sent;
}

TEST(NeighborPass, EndsChangedAndVanishedPairsBeforeRepeatingTheCurrentOnes) {
    auto [tx, rx] = make_channel<WorldMessage>();
    const NeighborTable first = {{ip("10.0.0.2"), {"02:00:00:00:00:02", "eth0"}},
                                 {ip("10.0.0.3"), {"02:00:00:00:00:03", "eth0"}}};
    neighbor_pass(tx, {}, first);
    EXPECT_EQ(neighbor_sent(rx),
              (std::vector<NeighborSent>{{"02:00:00:00:00:02", 90}, {"02:00:00:00:00:03", 90}}));

    const NeighborTable second = {{ip("10.0.0.2"), {"02:00:00:00:00:22", "eth0"}}};
    neighbor_pass(tx, first, second);
    EXPECT_EQ(neighbor_sent(rx),
              (std::vector<NeighborSent>{
                  {"02:00:00:00:00:02", 0}, {"02:00:00:00:00:03", 0}, {"02:00:00:00:00:22", 90}}));

    // An empty current table ends every pair from the previous one.
    neighbor_pass(tx, second, {});
    EXPECT_EQ(neighbor_sent(rx), (std::vector<NeighborSent>{{"02:00:00:00:00:22", 0}}));
}

}  // namespace
}  // namespace karvo
