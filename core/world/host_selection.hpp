#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/facts/neighbor_rows.hpp"
#include "core/facts/route_table.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

struct World;

// What the caller gathers once per request or launch: the neighbour rows at the current time
// and the directly connected routes.
struct HostContext {
    NeighborRows neighbours;
    std::vector<RouteRow> routes;
    // The manual observation of each entry pin (`manual_pin_table`), for callers that ask about
    // many capabilities at once; without it each question looks through the world.
    std::optional<std::map<std::string, ObservationId, std::less<>>> manual_pins{};
};

// Every pin of the unretracted manual observations with the first such observation, by id,
// that holds it: what `World::manual_observation_for_pin` answers, for all pins in one pass.
std::map<std::string, ObservationId, std::less<>> manual_pin_table(const World& world);

// `World::manual_observation_for_pin`, from the context's table when it has one.
std::optional<ObservationId> manual_observation_for_pin(const HostContext& context,
                                                        const World& world, std::string_view pin);

// Where a manual entry's device is now, for one stored host.
namespace entry_host {
struct Moved {  // the device now has this address
    IpAddr address;
    friend bool operator==(const Moved&, const Moved&) = default;
};
struct Off {  // the entry does not follow its device
    friend bool operator==(const Off&, const Off&) = default;
};
struct Keep {
    friend bool operator==(const Keep&, const Keep&) = default;
};
struct Ambiguous {
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};
struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace entry_host

using EntryHostVerdict = std::variant<entry_host::Moved, entry_host::Off, entry_host::Keep,
                                      entry_host::Ambiguous, entry_host::Unknown>;

// "moved", "off", "keep", "ambiguous", "unknown"
std::string_view verdict_state(const EntryHostVerdict& verdict);

// None when the question does not apply: not a manual entry, a host that is no IP literal, a
// missing entity, a site, or a device without a MAC key.
std::optional<EntryHostVerdict> pick_entity_host(const HostContext& context, const World& world,
                                                 const Capability& capability,
                                                 std::string_view host);

// A copy of the endpoint, its host replaced by the new address when the device has moved.
Endpoint entity_host_text(const HostContext& context, const World& world,
                          const Capability& capability, const Endpoint& endpoint);

// The entity's current address from its MAC keys' neighbour rows, IPv4 before IPv6; none when
// the rows give no single address. For endpoints that name a host instead of an address.
std::optional<IpAddr> entity_current_address(const HostContext& context, const World& world,
                                             EntityId entity);

}  // namespace karvo::core
