#include "src/candidates/probe_plan.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/world/queries_neighbors.hpp"
#include "src/fetch/address_class.hpp"

namespace karvo {
namespace {

struct PairHash {
    std::size_t operator()(const std::pair<core::IpAddr, std::uint16_t>& p) const noexcept {
        std::size_t h = p.second;
        for (const std::uint8_t b : p.first.v6_bytes()) h = h * 131 + b;
        return h ^ (p.first.is_v6() ? 0x9e3779b9U : 0U);
    }
};
using KnownSet = std::unordered_set<std::pair<core::IpAddr, std::uint16_t>, PairHash>;

// The ports of every endpoint of each entity's capabilities, repeats kept.
std::map<core::EntityId, std::vector<std::uint16_t>> ports_by_entity(const core::World& world) {
    std::map<core::EntityId, std::vector<std::uint16_t>> out;
    for (const auto& [id, capability] : world.capabilities) {
        auto& ports = out[capability.entity_id];
        for (const core::Endpoint& endpoint : capability.endpoints) {
            if (endpoint.port) ports.push_back(*endpoint.port);
        }
    }
    return out;
}

}  // namespace

std::vector<ProbeTarget> plan_probe_targets(const core::World& world, OwnAddresses own,
                                            bool allow_loopback,
                                            std::span<const std::uint16_t> ports,
                                            const EndpointSet& decided,
                                            const std::set<core::IpAddr>& routed_hosts,
                                            const core::Timestamp& now) {
    // Ordered by address: IPv4 before IPv6, each numerically.
    std::map<core::IpAddr, std::set<std::string>> hosts;
    std::unordered_map<std::string, std::vector<std::uint16_t>> mac_ports;
    KnownSet known;

    for (const core::IpAddr& address : routed_hosts) hosts[address];
    const auto neighbors = core::neighbor_entries(world, now);
    for (const core::NeighborEntry& entry : neighbors) hosts[entry.ip].insert(entry.mac);

    const auto entity_ports = ports_by_entity(world);
    static const std::vector<std::uint16_t> kNoPorts;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        std::vector<std::string> macs;
        for (const core::IdentityKey& key : entity.identity_keys) {
            if (key.key_class == core::KeyClass::Mac) macs.push_back(key.value);
        }
        const auto found = entity_ports.find(entity.id);
        const std::vector<std::uint16_t>& own_ports =
            found == entity_ports.end() ? kNoPorts : found->second;
        for (const std::string& mac : macs) {
            auto& listed = mac_ports[mac];
            listed.insert(listed.end(), own_ports.begin(), own_ports.end());
        }
        for (const core::Locator& locator : entity.locators) {
            if (locator.scope != core::AddressScope::Lan || !(locator.expires_at > now)) continue;
            auto& host_macs = hosts[locator.ip];
            if (macs.size() == 1) host_macs.insert(macs.front());
            for (const std::uint16_t port : own_ports) known.insert({locator.ip, port});
        }
    }
    for (const core::NeighborEntry& entry : neighbors) {
        const auto listed = mac_ports.find(entry.mac);
        if (listed == mac_ports.end()) continue;
        for (const std::uint16_t port : listed->second) known.insert({entry.ip, port});
    }
    for (const auto& [id, capability] : world.capabilities) {
        for (const core::Endpoint& endpoint : capability.endpoints) {
            if (!endpoint.port) continue;
            if (const auto address = core::parse_ip_addr(endpoint.host)) {
                known.insert({*address, *endpoint.port});
            }
        }
    }

    std::vector<ProbeTarget> targets;
    for (const auto& [address, macs] : hosts) {
        if (!address.is_v4()) continue;
        if (classify_address(own, allow_loopback, address) != AddressClass::Lan) continue;
        const std::string text = core::ip_text(address);
        for (const std::uint16_t port : ports) {
            if (known.contains({address, port}) || decided.contains(Endpoint{text, port})) continue;
            std::optional<std::string> mac;
            if (macs.size() == 1) mac = *macs.begin();
            targets.push_back({std::move(mac), address, port});
        }
    }
    return targets;
}

}  // namespace karvo
