/*
 * Decides whether a manually entered service should be shown at a different host because its
 * device has moved. pick_entity_host applies only to a capability with a manual identity, an
 * IP-literal host, and an entity that is not a site and has MAC keys. It first checks the entry's
 * manual observation for follow=off. Otherwise it asks assess_entry_address with the context's
 * neighbour rows and routes, and translates the answer into an EntryHostVerdict. entity_host_text
 * rewrites an endpoint's host only on Moved. entity_current_address finds an address by MAC
 * without any entry. manual_pin_table lets a HostContext answer pin lookups without scanning the
 * observations on each call.
 */
#include "core/world/host_selection.hpp"

#include "core/facts/entry_address.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

std::optional<std::string_view> manual_pin(const Capability& capability) {
    for (const std::string& identity : capability.identities) {
        if (std::string_view(identity).starts_with(kManualIdentityPrefix)) {
            // The first identity with the manual prefix wins, and its pin is the text after the
            // prefix.
            return std::string_view(identity).substr(kManualIdentityPrefix.size());
        }
    }
    return std::nullopt;
}

bool follow_is_off(const Observation& observation) {
    for (const Attribute& attribute : observation.payload) {
        const auto* extension = attribute_if<attr::Extension>(attribute);
        // Any single follow=off extension turns following off. Other values of follow leave the
        // result false.
        if (extension && extension->key == "follow" && extension->value == "off") return true;
    }
    return false;
}

// Maps each address_verdict alternative to its entry_host namesake. Off is never produced here;
// only the follow check gives it.
struct TranslateVerdict {
    EntryHostVerdict operator()(const address_verdict::Moved& m) const {
        return entry_host::Moved{m.ip};
    }
    EntryHostVerdict operator()(const address_verdict::Keep&) const { return entry_host::Keep{}; }
    EntryHostVerdict operator()(const address_verdict::Ambiguous&) const {
        return entry_host::Ambiguous{};
    }
    EntryHostVerdict operator()(const address_verdict::Unknown&) const {
        return entry_host::Unknown{};
    }
};

std::vector<std::string> entity_macs(const Entity& entity) {
    std::vector<std::string> macs;
    for (const IdentityKey& key : entity.identity_keys) {
        if (key.key_class == KeyClass::Mac) macs.push_back(key.value);
    }
    return macs;
}

}  // namespace

std::string_view verdict_state(const EntryHostVerdict& verdict) {
    // Indexed by variant position, so this order must match EntryHostVerdict's alternatives: Moved
    // at 0, Off at 1, Keep at 2, and so on.
    static constexpr std::string_view kStates[] = {"moved", "off", "keep", "ambiguous", "unknown"};
    return kStates[verdict.index()];
}

std::map<std::string, ObservationId, std::less<>> manual_pin_table(const World& world) {
    std::map<std::string, ObservationId, std::less<>> table;
    for (const auto& [id, observation] : world.observations) {
        if (observation.source != "manual" || observation.retracted_at) continue;
        // When two live entries hold the same pin, try_emplace keeps the observation met first and
        // ignores later ones.
        for (std::string& pin : entry_pins(observation.payload))
            table.try_emplace(std::move(pin), id);
    }
    return table;
}

std::optional<ObservationId> manual_observation_for_pin(const HostContext& context,
                                                        const World& world, std::string_view pin) {
    // Without a prebuilt table, each call falls back to the world's own lookup.
    if (!context.manual_pins) return world.manual_observation_for_pin(pin);
    const auto it = context.manual_pins->find(pin);
    if (it == context.manual_pins->end()) return std::nullopt;
    return it->second;
}

std::optional<EntryHostVerdict> pick_entity_host(const HostContext& context, const World& world,
                                                 const Capability& capability,
                                                 std::string_view host) {
    const std::optional<std::string_view> pin = manual_pin(capability);
    if (!pin) return std::nullopt;
    const std::optional<IpAddr> address = parse_ip_addr(host);
    if (!address) return std::nullopt;
    const Entity* entity = world.entity(capability.entity_id);
    if (!entity || entity->kind == EntityKind::Site) return std::nullopt;

    const std::vector<std::string> macs = entity_macs(*entity);
    if (macs.empty()) return std::nullopt;

    // The follow check runs only after the cheap exits. A pin whose observation cannot be found
    // falls through to the address assessment.
    if (const auto id = manual_observation_for_pin(context, world, *pin)) {
        const auto it = world.observations.find(*id);
        if (it != world.observations.end() && follow_is_off(it->second)) return entry_host::Off{};
    }
    return std::visit(TranslateVerdict{},
                      assess_entry_address(context.neighbours, macs, *address, context.routes));
}

Endpoint entity_host_text(const HostContext& context, const World& world,
                          const Capability& capability, const Endpoint& endpoint) {
    Endpoint copy = endpoint;
    const auto verdict = pick_entity_host(context, world, capability, endpoint.host);
    // Any other verdict, or no verdict, leaves the copy equal to the endpoint.
    if (verdict) {
        if (const auto* moved = std::get_if<entry_host::Moved>(&*verdict)) {
            copy.host = ip_text(moved->address);
        }
    }
    return copy;
}

std::optional<IpAddr> entity_current_address(const HostContext& context, const World& world,
                                             EntityId entity) {
    const Entity* found = world.entity(entity);
    if (!found) return std::nullopt;
    const std::vector<std::string> macs = entity_macs(*found);
    // IPv4 is asked first. A move there answers at once, and an ambiguous result ends the search
    // with nothing. Any other IPv4 verdict lets IPv6 decide.
    for (const IpAddr::Family family : {IpAddr::Family::V4, IpAddr::Family::V6}) {
        const AddressVerdict verdict =
            device_address(context.neighbours, macs, family, context.routes);
        if (const auto* moved = std::get_if<address_verdict::Moved>(&verdict)) return moved->ip;
        if (std::holds_alternative<address_verdict::Ambiguous>(verdict)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace karvo::core
