#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/world/world.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/candidates/lan_networks.hpp"

namespace karvo {

// One (host, port) pair of a probe pass.
struct ProbeTarget {
    std::optional<std::string> host_mac;
    core::IpAddr address;
    std::uint16_t port = 0;
    friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};

// The pairs worth probing: the LAN IPv4 hosts the world and the last sweep know of, in address
// order, each with every probe port that is neither a service the world already knows there
// (at that address, or through the host's MAC at any address) nor an endpoint the user decided.
std::vector<ProbeTarget> plan_probe_targets(const core::World& world, OwnAddresses own,
                                            bool allow_loopback,
                                            std::span<const std::uint16_t> ports,
                                            const EndpointSet& decided,
                                            const std::set<core::IpAddr>& routed_hosts,
                                            const core::Timestamp& now);

}  // namespace karvo
