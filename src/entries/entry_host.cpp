/*
 * Builds the "manual" observation for a created or edited entry and decides which device hosts it.
 * resolve_entry_host parses and classifies the URL and refuses internet addresses. It then follows
 * the body's host choice: keep the edited observation's host attributes, bind to a chosen device,
 * or make a new pin-keyed host. On auto it tries, in turn, the one known device at the address,
 * the neighbour table's MAC, the hostname, and finally a routed LAN address, which shares another
 * manual entry's host or gets a new one. Databases and kernel tables are reached only through
 * EntryHostDeps.
 */
#include "src/entries/entry_host.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <variant>

#include "core/base/enums.hpp"
#include "core/base/timestamp.hpp"
#include "core/base/unicode.hpp"
#include "core/text/uuid_text.hpp"
#include "src/candidates/lan_networks.hpp"
#include "src/discovery/neighbor_table.hpp"
#include "src/entries/entry_address.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/entries/manual_observation.hpp"
#include "src/entries/manual_pins.hpp"
#include "src/fetch/address_class.hpp"
#include "src/names/names_store.hpp"
#include "src/platform/read_routes.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {
namespace {

using Answer = std::expected<core::Observation, Reject>;

// Without own addresses the static empty list is returned, so the returned reference stays valid
// and callers classify against no local interfaces.
const std::vector<boost::asio::ip::address>& own_address_list(const FetchContext& ctx) {
    static const std::vector<boost::asio::ip::address> none;
    return ctx.own_addrs ? *ctx.own_addrs : none;
}

std::string trimmed(const std::optional<std::string>& text) {
    return text ? std::string(core::trim_white_space(*text)) : std::string();
}

bool is_live_device(const core::Entity& entity) {
    return entity.is_active() && entity.kind == core::EntityKind::Device;
}

// The lock covers only the allocation. A failed allocation's text goes to standard error and
// becomes 500 "internal" through internal_on_error.
std::expected<std::string, Reject> allocate_host_pin(LockedConnection& pins) {
    std::expected<std::string, std::string> pin;
    {
        std::scoped_lock lock(pins.lock);
        pin = allocate_manual_pin(pins.connection, kHostPin);
    }
    return internal_on_error(std::move(pin));
}

// The host attributes of the `entity` choice.
std::expected<std::vector<core::Attribute>, Reject> bound_entity(const core::World& world,
                                                                 std::string_view entity_id) {
    // Whitespace around the id is ignored, and text that is not a number is "bad_entity" before
    // the world is consulted.
    const auto id = core::parse_u128(core::trim_white_space(entity_id));
    if (!id) return std::unexpected(make_reject(400, "bad_entity", "设备 id 不对"));
    const auto found = world.entities.find(core::EntityId(*id));
    // An inactive entity counts as gone, the same as one missing from the world, so both give
    // "unknown_entity".
    const core::Entity* candidate =
        found != world.entities.end() && found->second.is_active() ? &found->second : nullptr;
    auto entity = require_entity(candidate);
    if (!entity) return std::unexpected(std::move(entity.error()));
    if ((*entity)->kind == core::EntityKind::Site) {
        return std::unexpected(make_reject(400, "bad_entity", "只能挂到局域网设备上"));
    }
    // A device without a lasting key could not be recognised again later, so binding to it is
    // refused.
    auto key = require_lasting_key(lasting_key_text((*entity)->identity_keys));
    if (!key) return std::unexpected(std::move(key.error()));
    return std::vector<core::Attribute>{
        extension_attribute("host-key", std::move(*key)),
        extension_attribute("bound-entity", core::id_text((*entity)->id))};
}

}  // namespace

EntryHostDeps entry_host_deps(const AppState& state) {
    return EntryHostDeps{
        state.fetch_ctx,
        state.manual_pins_db,
        state.names_db,
        [](const core::IpAddr& address) { return lookup_neighbor_mac(address); },
        [] { return read_routes(); },
    };
}

// Classes are tried in the order MAC, UDN, pin, hostname, and within a class the first key in the
// span wins. A hostname in UUID form is passed over, so a later hostname can still be picked.
// Example: keys [hostname "nas", udn "x"] return the UDN key's text, because UDN ranks first even
// though it comes later in the span.
std::optional<std::string> lasting_key_text(std::span<const core::IdentityKey> keys) {
    const auto first = [&](core::KeyClass wanted, bool skip_uuid) -> const core::IdentityKey* {
        for (const auto& key : keys) {
            if (key.key_class != wanted) continue;
            if (skip_uuid && core::is_uuid_text(key.value)) continue;
            return &key;
        }
        return nullptr;
    };
    using enum core::KeyClass;
    for (const auto& [wanted, skip_uuid] : {std::pair{Mac, false}, std::pair{Udn, false},
                                            std::pair{Pin, false}, std::pair{Hostname, true}}) {
        if (const auto* key = first(wanted, skip_uuid)) {
            return std::string(core::stored_text(key->key_class)) + ":" + key->value;
        }
    }
    return std::nullopt;
}

std::vector<const core::Entity*> entities_at_address(const core::World& world,
                                                     const core::IpAddr& address,
                                                     std::size_t limit) {
    std::vector<const core::Entity*> found;
    // A device counts only if it is current and active, has a locator with exactly this IP, and
    // has a lasting key. The scan stops at `limit`, so with the default of 2 a caller can tell one
    // match from several without counting them all.
    for (const auto& [id, entity] : world.entities) {
        if (!is_live_device(entity) || entity.presence != core::Presence::Current) continue;
        const bool here = std::ranges::any_of(
            entity.locators, [&](const core::Locator& l) { return l.ip == address; });
        if (!here || !lasting_key_text(entity.identity_keys)) continue;
        found.push_back(&entity);
        if (found.size() >= limit) break;
    }
    return found;
}

core::Attribute extension_attribute(std::string key, std::string value) {
    return core::attr::Extension{std::move(key), std::move(value)};
}

// Keeps only the attributes that identify the host, plus the user label. Alias, follow and the
// entry itself are dropped, so the caller rebuilds them from the new body.
std::vector<core::Attribute> collect_host_attributes(std::span<const core::Attribute> payload) {
    std::vector<core::Attribute> kept;
    for (const auto& attribute : payload) {
        if (core::holds_attribute<core::attr::UserLabel>(attribute)) {
            kept.push_back(attribute);
        } else if (const auto* ext = core::attribute_if<core::attr::Extension>(attribute)) {
            if (ext->key == "host-key" || ext->key == "host-pin" || ext->key == "bound-entity" ||
                ext->key == "site") {
                kept.push_back(attribute);
            }
        }
    }
    return kept;
}

bool any_site_entity(std::span<const core::Attribute> attributes) {
    return std::ranges::any_of(attributes, [](const core::Attribute& a) {
        const auto* ext = core::attribute_if<core::attr::Extension>(a);
        return ext && ext->key == "site";
    });
}

// The address is returned only when it is IPv4, is classified as LAN against the own addresses,
// and lies outside every network on an interface.
std::optional<core::IpAddr> routed_lan_address(const std::optional<core::IpAddr>& address,
                                               const FetchContext& ctx,
                                               const std::vector<core::RouteRow>& routes) {
    if (!address || !address->is_v4()) return std::nullopt;
    const auto& own = own_address_list(ctx);
    if (classify_address(own, ctx.allow_loopback, *address) != AddressClass::Lan) {
        return std::nullopt;
    }
    const auto networks = interface_networks(routes, own, ctx.allow_loopback);
    if (in_interface_networks(networks, address->v4_bytes())) return std::nullopt;
    return address;
}

// The one user-made host (its lasting key a "pin:" key) carrying a manual entry at the address.
static const core::Entity* manual_host_entity(const core::World& world,
                                              const core::IpAddr& address) {
    // Endpoints are compared by text, so the address is matched in its ip_text form. A capability
    // counts as manual when one of its identities starts with "manual:" and has more text after
    // it.
    const std::string text = core::ip_text(address);
    const core::Entity* host = nullptr;
    for (const auto& [id, capability] : world.capabilities) {
        const bool manual = std::ranges::any_of(capability.identities, [](const std::string& i) {
            return i.size() > 7 && i.starts_with("manual:");
        });
        if (!manual) continue;
        for (const auto& endpoint : capability.endpoints) {
            if (endpoint.host != text) continue;
            const auto entity = world.entities.find(capability.entity_id);
            if (entity == world.entities.end() || !is_live_device(entity->second)) continue;
            const auto lasting = lasting_key_text(entity->second.identity_keys);
            if (!lasting || !lasting->starts_with("pin:")) continue;
            // A second, different host at the address makes the answer ambiguous, so nothing is
            // returned. The same host found through several endpoints or capabilities does not
            // count as a second host.
            if (host && host != &entity->second) return nullptr;
            host = &entity->second;
        }
    }
    return host;
}

std::optional<std::string> manual_host_at_address(const core::World& world,
                                                  const core::IpAddr& address) {
    const core::Entity* host = manual_host_entity(world, address);
    if (!host) return std::nullopt;
    return lasting_key_text(host->identity_keys);
}

// Example: with no stored name, scheme "smb" and name "Files", the label is the address text.
std::string new_host_label(LockedConnection& names, const core::IpAddr& address,
                           std::string_view scheme, const std::optional<std::string>& name) {
    const std::string text = core::ip_text(address);
    const NamesMap stored = load_device_names(names);
    if (const auto found = stored.find("ip:" + text); found != stored.end()) return found->second;
    const std::string entry_name = trimmed(name);
    if (!entry_name.empty() && (scheme == "http" || scheme == "https")) return entry_name;
    return text;
}

boost::asio::awaitable<std::expected<core::Observation, Reject>> resolve_entry_host(
    EntryHostDeps deps, const core::World& world, EntryInput input, std::string pin,
    std::optional<core::Observation> current) {
    // Address and lookup refusals are returned as they are, before the host choice is looked at.
    auto address = parse_entry_address(input.url);
    if (!address) co_return Answer(std::unexpect, std::move(address.error()));
    auto target = co_await resolve_entry_address(deps.fetch_ctx, *address);
    if (!target) co_return Answer(std::unexpect, std::move(target.error()));
    if (std::holds_alternative<SiteTarget>(*target)) {
        co_return Answer(std::unexpect, make_reject(422, "use_bookmark", "互联网地址请添加为书签"));
    }
    // Absent for names that are not looked up; on auto this leads to the hostname rule.
    const std::optional<core::IpAddr> target_ip = std::get<LanTarget>(*target).ip;

    std::vector<core::Attribute> payload;
    const auto append = [&](std::vector<core::Attribute> attributes) {
        for (auto& a : attributes) payload.push_back(std::move(a));
    };
    // A new host is a "host-pin" attribute plus the user label. The pin is drawn from the pins
    // database at the moment of the call.
    const auto new_host = [&](std::string label) -> std::expected<void, Reject> {
        auto host_pin = allocate_host_pin(*deps.manual_pins_db);
        if (!host_pin) return std::unexpected(std::move(host_pin.error()));
        payload.push_back(extension_attribute("host-pin", std::move(*host_pin)));
        payload.push_back(core::attr::UserLabel{std::move(label)});
        return {};
    };

    // Keep needs an edited observation and reuses its host attributes. A kept site host is
    // refused, because the new address lies on the LAN.
    if (std::holds_alternative<core::HostChoice::Keep>(input.host.choice)) {
        if (!current) {
            co_return Answer(std::unexpect,
                             make_reject(400, "host_required", "新入口需要选择宿主"));
        }
        auto kept = collect_host_attributes(current->payload);
        if (any_site_entity(kept)) {
            co_return Answer(
                std::unexpect,
                make_reject(400, "host_required", "原来的宿主是站点，局域网入口需要重新选择宿主"));
        }
        append(std::move(kept));
    } else if (const auto* chosen = std::get_if<core::HostChoice::Entity>(&input.host.choice)) {
        auto bound = bound_entity(world, chosen->entity_id);
        if (!bound) co_return Answer(std::unexpect, std::move(bound.error()));
        append(std::move(*bound));
    } else if (const auto* made = std::get_if<core::HostChoice::New>(&input.host.choice)) {
        std::string label(core::trim_white_space(made->label));
        if (label.empty()) {
            co_return Answer(std::unexpect, make_reject(400, "host_label", "新宿主需要一个名字"));
        }
        if (auto added = new_host(std::move(label)); !added) {
            co_return Answer(std::unexpect, std::move(added.error()));
        }
    } else {
        // Auto: the first rule that finds a host decides.
        bool decided = false;
        // Exactly one known device at the IP means binding to it. Otherwise a neighbour MAC gives
        // a "mac:" key without binding, and this also covers two or more devices at the IP, since
        // none is chosen among them.
        if (target_ip) {
            const auto here = entities_at_address(world, *target_ip);
            if (here.size() == 1) {
                // The dereference holds because entities_at_address only returns devices that have
                // a lasting key.
                payload.push_back(
                    extension_attribute("host-key", *lasting_key_text(here[0]->identity_keys)));
                payload.push_back(extension_attribute("bound-entity", core::id_text(here[0]->id)));
                decided = true;
            } else if (auto mac = deps.neighbor_mac(*target_ip)) {
                payload.push_back(extension_attribute("host-key", "mac:" + *mac));
                decided = true;
            }
        }
        // Only names reach this rule; an address that found neither a device nor a MAC skips it.
        if (!decided && !address->ip) {
            payload.push_back(extension_attribute("host-key", "hostname:" + address->host));
            decided = true;
        }
        // Last resort for an address. Only a routed LAN IPv4 address goes on. Anything else, such
        // as IPv6 or an on-link address with no known device or MAC, gets a 422 so the user picks
        // a host.
        if (!decided) {
            const auto routed = routed_lan_address(address->ip, deps.fetch_ctx, deps.routes());
            if (!routed) {
                co_return Answer(
                    std::unexpect,
                    make_reject(422, "host_required",
                                "认不出这个地址属于哪台设备，请选择已有设备或新建宿主"));
            }
            // manual_host_entity returns nothing when two user-made hosts share the address, so
            // that case also makes a new host.
            if (const core::Entity* host = manual_host_entity(world, *routed)) {
                // The host of the other entry at this address is the one to share.
                payload.push_back(
                    extension_attribute("host-key", *lasting_key_text(host->identity_keys)));
                payload.push_back(extension_attribute("bound-entity", core::id_text(host->id)));
            } else {
                auto label = new_host_label(*deps.names_db, *routed, address->scheme, input.name);
                if (auto added = new_host(std::move(label)); !added) {
                    co_return Answer(std::unexpect, std::move(added.error()));
                }
            }
        }
    }

    const std::string alias = trimmed(input.alias);
    if (!alias.empty()) payload.push_back(core::attr::UserAlias{alias});
    // follow has three states: false writes "off", true leaves it out, and absent keeps an "off"
    // that the edited observation already had. Example: editing an entry whose follow is off, with
    // a body lacking "follow", keeps it off, while sending true turns it back on.
    const bool was_off =
        current && std::ranges::any_of(current->payload, [](const core::Attribute& a) {
            const auto* ext = core::attribute_if<core::attr::Extension>(a);
            return ext && ext->key == "follow" && ext->value == "off";
        });
    if (input.follow == false || (!input.follow && was_off)) {
        payload.push_back(extension_attribute("follow", "off"));
    }
    // An empty kind defaults to "application". Anything else must be a known capability kind, or
    // the request fails with "bad_kind".
    std::string kind = trimmed(input.kind);
    if (kind.empty()) kind = "application";
    if (!core::parse_capability_kind(kind)) {
        co_return Answer(std::unexpect, make_reject(400, "bad_kind", "不认识的种类"));
    }
    // The entry attribute goes last, after the host, alias and follow attributes. It carries the
    // scheme, host, port and path as parse_entry_address normalised them.
    payload.push_back(core::attr::Entry{std::move(pin), trimmed(input.name), std::move(kind),
                                        address->scheme, address->host, address->port,
                                        address->path});
    co_return manual_observation(std::move(payload), core::Timestamp::now());
}

}  // namespace karvo
