/*
 * Decides from neighbour rows and on-link IPv4 routes whether a device still holds an address and,
 * if not, which single address it now has. assess_entry_address narrows the device's rows to the
 * entry's route and network, device_address takes all of them, and both hand the candidates to one
 * shared chooser that demands agreement on interface and route before picking the newest row.
 */
#include "core/facts/entry_address.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/facts/neighbor_order.hpp"

namespace karvo::core {
namespace {

const RouteRow* first_covering_route(std::span<const RouteRow> routes, const IpAddr& ip) {
    // IPv6 addresses never match a route, so they count as having no route everywhere below.
    if (!ip.is_v4()) return nullptr;
    const auto octets = ip.v4_bytes();
    for (const auto& route : routes) {
        if (route_covers(route, octets)) return &route;
    }
    return nullptr;
}

bool same_route(const RouteRow* a, const RouteRow* b) {
    // Two missing routes count as the same route; one missing and one present do not.
    if (!a || !b) return a == b;
    return a->destination == b->destination && a->mask == b->mask;
}

AddressVerdict choose_device_address(const NeighborRows& rows, std::span<const std::string> macs,
                                     std::vector<const NeighborEntry*> candidates,
                                     std::span<const RouteRow> routes) {
    using namespace address_verdict;
    if (candidates.empty()) return Unknown{};
    // Candidates on different segments could be different devices behind one MAC list.
    const NeighborEntry& first = *candidates.front();
    const RouteRow* first_route = first_covering_route(routes, first.ip);
    for (const auto* c : candidates) {
        // Compares optional interfaces, so rows without one agree only with each other.
        if (c->iface != first.iface) return Ambiguous{};
        if (!routes.empty() && !same_route(first_covering_route(routes, c->ip), first_route)) {
            return Ambiguous{};
        }
    }

    // Newest row first, address as tiebreak; the vector is a copy, so the caller's order is
    // untouched.
    sort_neighbor_rows(candidates);
    const IpAddr choice = candidates.front()->ip;
    // If a MAC outside the device's list also has a row at the chosen address, the address cannot
    // be given to this device.
    if (rows.other_mac_at(choice, macs)) return Ambiguous{};
    return Moved{choice};
}

}  // namespace

AddressVerdict device_address(const NeighborRows& rows, std::span<const std::string> macs,
                              IpAddr::Family family, std::span<const RouteRow> routes) {
    return choose_device_address(rows, macs, rows.of_macs(macs, family), routes);
}

AddressVerdict assess_entry_address(const NeighborRows& rows, std::span<const std::string> macs,
                                    const IpAddr& address, std::span<const RouteRow> routes) {
    using namespace address_verdict;
    if (rows.empty() || macs.empty()) return Unknown{};

    std::vector<const NeighborEntry*> candidates = rows.of_macs(macs, address.family());
    if (candidates.empty()) return Unknown{};
    for (const auto* c : candidates) {
        // Any row of the device at the entry's own address is enough to keep it, whatever the
        // other rows say.
        if (c->ip == address) return Keep{};
    }

    if (const RouteRow* route = first_covering_route(routes, address)) {
        std::vector<const NeighborEntry*> on_iface;
        for (const auto* c : candidates) {
            if (c->iface && *c->iface == route->iface) on_iface.push_back(c);
        }
        // Rows on the route's interface are preferred, but if there are none, all candidates still
        // go on to the network filter.
        if (!on_iface.empty()) candidates = std::move(on_iface);
        const std::uint32_t net = route_word(address.v4_bytes()) & route->mask;
        // Keeps only IPv4 rows in the address's network under the route's mask; none left means
        // the device was seen, but not on that network.
        std::erase_if(candidates, [&](const NeighborEntry* c) {
            return !c->ip.is_v4() || (route_word(c->ip.v4_bytes()) & route->mask) != net;
        });
        if (candidates.empty()) return Ambiguous{};
    }

    return choose_device_address(rows, macs, candidates, routes);
}

}  // namespace karvo::core
