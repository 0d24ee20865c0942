#pragma once

// Turns an entry's body into the "manual" observation that names its host: the address rules,
// the host choice and what the world and the kernel's neighbour table know of the address.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/ip_addr.hpp"
#include "core/facts/route_table.hpp"
#include "core/observe/observation.hpp"
#include "core/world/world.hpp"
#include "src/entries/entry_input.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

struct AppState;

// What the host resolution reads besides the world; the kernel tables are functions so tests
// can give fixture files.
struct EntryHostDeps {
    FetchContext fetch_ctx;
    SharedConnection manual_pins_db;
    SharedConnection names_db;
    std::function<std::optional<std::string>(const core::IpAddr&)> neighbor_mac;
    std::function<std::vector<core::RouteRow>()> routes;
};
EntryHostDeps entry_host_deps(const AppState& state);

// "mac:…", else "udn:…", else "pin:…", else "hostname:…" of a name that is no UUID.
std::optional<std::string> lasting_key_text(std::span<const core::IdentityKey> keys);

// The current active devices with a lasting key that carry the address, at most `limit`.
std::vector<const core::Entity*> entities_at_address(const core::World& world,
                                                     const core::IpAddr& address,
                                                     std::size_t limit = 2);

// UserLabel and the Extensions "host-key", "host-pin", "bound-entity" and "site", in order.
std::vector<core::Attribute> collect_host_attributes(std::span<const core::Attribute> payload);
bool any_site_entity(std::span<const core::Attribute> attributes);
core::Attribute extension_attribute(std::string key, std::string value);

// An IPv4 LAN address outside every interface network; none otherwise.
std::optional<core::IpAddr> routed_lan_address(const std::optional<core::IpAddr>& address,
                                               const FetchContext& ctx,
                                               const std::vector<core::RouteRow>& routes);

// The "pin:" key of the one user-made host that already carries a manual entry at the address.
std::optional<std::string> manual_host_at_address(const core::World& world,
                                                  const core::IpAddr& address);

// The device name stored for "ip:<address>", else the name of a web entry, else the address.
std::string new_host_label(LockedConnection& names, const core::IpAddr& address,
                           std::string_view scheme, const std::optional<std::string>& name);

// The entry observation (source "manual", no id yet) or the refusal. `current` is the
// observation being edited, if any.
boost::asio::awaitable<std::expected<core::Observation, Reject>> resolve_entry_host(
    EntryHostDeps deps, const core::World& world, EntryInput input, std::string pin,
    std::optional<core::Observation> current);

}  // namespace karvo
