/*
 * Builds the state, capabilities and entities answers as JSON trees by hand. state_json gathers
 * every part of the state view: a policy snapshot read under the catalog lock feeds the background
 * service lists, entity and capability lists are built, the service catalog is synced, and launch
 * targets are merged with opened bookmarks into the recent list. capabilities_json fills one
 * TreeContext and holds the catalog and reach locks for the whole pass, while each capability_json
 * draws its names, endpoints, reachability and control from that context. Entities that are not
 * active, and capabilities whose entity is missing or not active, are left out.
 */
#pragma once

// The large views as they were built before they were written straight into the reply: a
// JSON tree per answer, written by the tree writer. Kept here, frozen, as the reference the
// streamed answers must match byte for byte.

#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/version.hpp"
#include "core/catalog/catalog_json.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/world/endpoint_url.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/api/state/background_services.hpp"
#include "src/api/state/recent_items.hpp"
#include "src/api/state/world_items.hpp"
#include "src/api/views/capability_view.hpp"
#include "src/api/views/endpoint_view.hpp"
#include "src/api/views/manual_entry_view.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/control/control_access.hpp"
#include "src/control/control_adapter.hpp"
#include "src/http/http_message.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "src/startpage/capability_group.hpp"
#include "src/tips/visible_tips.hpp"
#include "src/update/update_offer.hpp"

namespace karvo::tree_views {

// The inputs shared by every capability in one pass. world, state and reach are references, so a
// context must not outlive the call that built it, and reach is read only while the reach store's
// lock is held.
struct TreeContext {
    const core::World& world;
    const AppState& state;
    NamesMap capability_names;
    PinSet candidate_pins;
    core::PolicySnapshot policy;
    core::HostContext hosts;
    const ReachRecords& reach;
    IconAssignments icons;
    core::Timestamp now;
    std::set<core::EndpointId> live_endpoints;
};

// The scope is written as its JSON name in lower case.
inline JsonValue locator_json(const core::Locator& locator) {
    JsonValue object = JsonValue::object();
    object["ip"] = core::ip_text(locator.ip);
    object["scope"] = lower_ascii(core::json_name(locator.scope));
    return object;
}

// kind is "site" only for a Site entity and "device" for every other kind; macs lists only
// identity keys of class Mac, other key classes are dropped; absorbed_by is the absorbing entity's
// id or null.
inline JsonValue entity_json(const core::Entity& entity) {
    JsonValue object = JsonValue::object();
    object["id"] = core::id_text(entity.id);
    object["kind"] = entity.kind == core::EntityKind::Site ? "site" : "device";
    object["display_name"] = entity.display_name;
    object["presence"] = core::stored_text(entity.presence);
    object["aliases"] = entity.aliases;
    object["forgotten"] = entity.forgotten;
    object["absorbed_by"] =
        entity.absorbed_by ? JsonValue(core::id_text(*entity.absorbed_by)) : JsonValue(nullptr);
    JsonValue locators = JsonValue::array();
    for (const core::Locator& locator : entity.locators) locators.push_back(locator_json(locator));
    object["locators"] = std::move(locators);
    JsonValue macs = JsonValue::array();
    for (const core::IdentityKey& key : entity.identity_keys) {
        if (key.key_class == core::KeyClass::Mac) macs.push_back(key.value);
    }
    object["macs"] = std::move(macs);
    object["name_key"] = device_key(entity);
    return object;
}

// Null when there is no time, otherwise the time as RFC 3339 text.
inline JsonValue optional_time(const std::optional<core::Timestamp>& time) {
    return time ? JsonValue(core::rfc3339_text(*time)) : JsonValue(nullptr);
}

// Null when pick_entity_host gives no verdict. current holds an address only for a Moved verdict;
// tls_may_mismatch is true only for a moved https endpoint, whose address now differs from the
// host the endpoint was seen under.
inline JsonValue follow_json(const TreeContext& context, const core::Capability& capability,
                             const core::Endpoint& endpoint) {
    const auto verdict =
        core::pick_entity_host(context.hosts, context.world, capability, endpoint.host);
    if (!verdict) return nullptr;
    const auto* moved = std::get_if<core::entry_host::Moved>(&*verdict);
    JsonValue object = JsonValue::object();
    object["current"] = moved ? JsonValue(core::ip_text(moved->address)) : JsonValue(nullptr);
    object["original"] = endpoint.host;
    object["state"] = core::verdict_state(*verdict);
    object["tls_may_mismatch"] = moved != nullptr && endpoint.scheme == "https";
    return object;
}

inline void write_reach(JsonValue& object, const TreeContext& context,
                        const core::Capability& capability, const core::Endpoint& endpoint) {
    // An endpoint without a port gets null for both reachability keys and no reach record lookup.
    if (!endpoint.port) {
        object["reachability"] = nullptr;
        object["reach"] = nullptr;
        return;
    }
    JsonValue reach = JsonValue::object();
    const auto it = context.reach.find(reach_target(capability, endpoint));
    // With no record the endpoint reads as Unknown and all three reach times and the error are
    // null.
    if (it == context.reach.end()) {
        object["reachability"] = core::reachability_text(core::Reachability::Unknown);
        reach["error_kind"] = nullptr;
        reach["last_checked_at"] = nullptr;
        reach["last_reachable_at"] = nullptr;
    } else {
        const core::ReachRecord& record = it->second;
        object["reachability"] = core::reachability_text(record.reachability);
        reach["error_kind"] = record.error ? JsonValue(*record.error) : JsonValue(nullptr);
        reach["last_checked_at"] = optional_time(record.last_probe_at);
        reach["last_reachable_at"] = optional_time(record.last_success_at);
    }
    object["reach"] = std::move(reach);
}

inline JsonValue endpoint_json(const TreeContext& context, const core::Capability& capability,
                               const core::Endpoint& endpoint, bool manual) {
    // The manual flag is passed on to endpoint_policy; the service type written below comes from
    // the same result.
    const EndpointPolicy policy = endpoint_policy(context.policy, capability, endpoint, manual);
    JsonValue object = JsonValue::object();
    object["follow"] = follow_json(context, capability, endpoint);
    object["host"] = endpoint.host;
    object["policy"] = core::policy_json(policy.policy);
    object["port"] = endpoint.port ? JsonValue(*endpoint.port) : JsonValue(nullptr);
    write_reach(object, context, capability, endpoint);
    object["scheme"] = endpoint.scheme;
    object["service_type"] = policy.service_type;
    // The URL is built from the host text entity_host_text picks, not from endpoint.host, so it
    // follows the host the follow verdict describes.
    object["url"] =
        endpoint_url(core::entity_host_text(context.hosts, context.world, capability, endpoint));
    return object;
}

inline void write_names(JsonValue& object, const TreeContext& context,
                        const core::Capability& capability, const core::Entity* entity,
                        const std::optional<core::Endpoint>& chosen) {
    // These defaults stand when there is no entity or the capability has no endpoints.
    object["alias"] = false;
    object["name"] = capability.name;
    object["alias_key"] = nullptr;
    if (!entity || capability.endpoints.empty()) return;
    if (auto alias = capability_alias(*entity, capability.endpoints, context.capability_names)) {
        object["alias"] = true;
        object["name"] = alias->name;
        object["alias_key"] = std::move(alias->key);
        return;
    }
    // Without an alias the key names the chosen endpoint, falling back to the first one, joined to
    // the device key with "|": a device key "d" and endpoint key "e" give "d|e".
    const core::Endpoint& keyed = chosen ? *chosen : capability.endpoints.front();
    object["alias_key"] = device_key(*entity) + "|" + endpoint_name_key(keyed);
}

inline JsonValue control_json(const TreeContext& context, const core::Capability& capability,
                              const core::Entity* entity) {
    const auto adapter = pick_control_adapter(context.world, capability);
    // No adapter gives null; controllable is true only for the UpnpAv adapter.
    if (!adapter) return nullptr;
    JsonValue object = JsonValue::object();
    object["adapter"] = control_adapter_text(*adapter);
    object["controllable"] = *adapter == ControlAdapter::UpnpAv;
    // Granted needs an entity and a control state, and then that control is not blocked for this
    // entity, capability and adapter.
    object["granted"] =
        entity && context.state.control_state &&
        !control_blocked(*context.state.control_state, *entity, capability, *adapter);
    return object;
}

inline JsonValue capability_json(const TreeContext& context, const core::Capability& capability) {
    const core::World& world = context.world;
    // The endpoint is chosen among the live endpoints of the context; scheme is null when none is
    // chosen.
    const auto chosen = world.choose_endpoint(capability, context.live_endpoints);
    const auto pin = manual_pin(capability);
    const core::Entity* entity = world.entity(capability.entity_id);

    JsonValue object = JsonValue::object();
    write_names(object, context, capability, entity, chosen);
    object["id"] = core::id_text(capability.id);
    object["entity_id"] = core::id_text(capability.entity_id);
    object["original_name"] = capability.name;
    object["kind"] = core::stored_text(capability.kind);
    object["group"] = capability_group(capability.kind);
    object["presence"] = core::stored_text(capability.presence);
    object["scheme"] = chosen ? JsonValue(chosen->scheme) : JsonValue(nullptr);
    // manual is filled only for a pinned capability, and that pin also marks every endpoint below
    // as manual.
    object["manual"] =
        pin ? manual_entry_json(world, capability, *pin, context.candidate_pins) : nullptr;
    object["control"] = control_json(context, capability, entity);
    JsonValue endpoints = JsonValue::array();
    for (const core::Endpoint& endpoint : capability.endpoints) {
        endpoints.push_back(endpoint_json(context, capability, endpoint, pin.has_value()));
    }
    object["endpoints"] = std::move(endpoints);
    write_icon_fields(object, context.icons, world, capability);
    return object;
}

inline JsonValue capabilities_json(const AppState& state, const core::World& world,
                                   const core::Timestamp& now, std::vector<core::RouteRow> routes) {
    // Candidate pins are read before the two locks are taken.
    PinSet pins = read_candidate_pins(*state.candidates_state, world);
    // std::scoped_lock takes both locks together with deadlock avoidance and holds them until the
    // list is built, since the policy snapshot and the reach records are read through the context.
    std::scoped_lock held(state.catalog_db->lock, state.reach_store->lock);
    TreeContext context{
        .world = world,
        .state = state,
        .capability_names = {},
        .candidate_pins = std::move(pins),
        .policy = core::policy_snapshot(state.catalog_db->connection),
        .hosts = {core::neighbor_entries(world, now), std::move(routes)},
        .reach = state.reach_store->records,
        .icons = icon_assignments(state.icons_db),
        .now = now,
        .live_endpoints = world.live_supported_endpoints(now),
    };
    // Capability names are loaded after the context is built and stored into it before any
    // capability is written.
    context.capability_names = load_capability_names(*state.names_db);

    JsonValue list = JsonValue::array();
    for (const auto& [id, capability] : world.capabilities) {
        const core::Entity* entity = world.entity(capability.entity_id);
        // A capability whose entity is missing or not active is left out.
        if (!entity || !entity->is_active()) continue;
        list.push_back(tree_views::capability_json(context, capability));
    }
    return list;
}

inline std::vector<LaunchTargetItem> launch_target_json(
    const AppState& state, const core::World& world, const NamesMap& capability_names,
    const IconAssignments& icons,
    std::span<const std::pair<core::CapabilityId, core::Usage>> records, std::size_t limit,
    const core::Timestamp& now) {
    std::vector<LaunchTargetItem> items;
    // Only the first limit records are looked at; a record whose capability or entity is missing
    // is dropped without taking a later one, so fewer than limit items can come back.
    for (const auto& [id, usage] : records.first(std::min(limit, records.size()))) {
        const auto found = world.capabilities.find(id);
        if (found == world.capabilities.end()) continue;
        const core::Capability& capability = found->second;
        const core::Entity* entity = world.entity(capability.entity_id);
        if (!entity) continue;

        JsonValue target = JsonValue::object();
        target["capability_id"] = core::id_text(capability.id);
        target["entity_name"] = entity->display_name;
        const auto icon = capability_icon(icons, world, capability).shown;
        target["icon"] = icon ? JsonValue(*icon) : JsonValue(nullptr);
        const auto alias = capability_alias(*entity, capability.endpoints, capability_names);
        target["name"] = alias ? std::string(alias->name) : capability.name;
        // The three policy fields stay null unless an endpoint is chosen for the current time.
        target["policy"] = nullptr;
        target["scheme"] = nullptr;
        target["service_type"] = nullptr;
        if (const auto chosen = world.choose_endpoint(capability, now)) {
            EndpointPolicy policy;
            {
                // The catalog lock is taken for each record that has a chosen endpoint, just
                // around reading the snapshot and working out the policy.
                std::scoped_lock lock(state.catalog_db->lock);
                const auto snapshot = core::policy_snapshot(state.catalog_db->connection);
                policy = endpoint_policy(snapshot, capability, *chosen,
                                         manual_pin(capability).has_value());
            }
            target["policy"] = core::policy_json(policy.policy);
            target["scheme"] = chosen->scheme;
            target["service_type"] = std::move(policy.service_type);
        }
        items.push_back({usage.last_used_at, std::move(target)});
    }
    return items;
}

inline JsonValue entity_items(const core::World& world,
                              std::map<core::EntityId, JsonValue>& background,
                              const IconAssignments& icons) {
    JsonValue items = JsonValue::array();
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        JsonValue item = tree_views::entity_json(entity);
        // The service list is moved out of the map, which is why it is taken by non-const
        // reference; an entity with no denied services gets an empty array.
        const auto services = background.find(id);
        item["background"] =
            services == background.end() ? JsonValue::array() : std::move(services->second);
        const auto icon = entity_icon(icons, entity);
        item["icon"] = icon ? JsonValue(*icon) : JsonValue(nullptr);
        items.push_back(std::move(item));
    }
    return items;
}

inline JsonValue bookmark_items(LockedConnection& bookmarks, const IconAssignments& icons) {
    // The lock is held while listing; if listing fails the bookmarks are an empty array and no
    // error reaches the caller.
    std::scoped_lock lock(bookmarks.lock);
    auto listed = list_bookmarks(bookmarks.connection);
    JsonValue items = JsonValue::array();
    if (!listed) return items;
    for (const Bookmark& bookmark : *listed) items.push_back(bookmark_json(bookmark, icons));
    return items;
}

inline JsonValue names_object(const NamesMap& names) {
    JsonValue object = JsonValue::object();
    for (const auto& [key, name] : names) object[key] = name;
    return object;
}

// Any step but the catalog sync that fails gives a partial or empty part rather than an error;
// only a failed sync makes the whole view fail.
inline std::expected<JsonValue, std::string> state_json(const AppState& state,
                                                        const core::World& world,
                                                        const core::LaunchStats& usage,
                                                        const core::Timestamp& now,
                                                        std::vector<core::RouteRow> routes) {
    std::map<core::EntityId, JsonValue> background;
    {
        core::PolicySnapshot policies;
        {
            // The snapshot is taken under the catalog lock and the lock is released before
            // background_services runs, since capabilities_json takes the same lock again later.
            std::scoped_lock lock(state.catalog_db->lock);
            policies = core::policy_snapshot(state.catalog_db->connection);
        }
        background = background_services(world, policies, now);
    }
    const IconAssignments icons = icon_assignments(state.icons_db);
    JsonValue entities = entity_items(world, background, icons);
    JsonValue capabilities = tree_views::capabilities_json(state, world, now, std::move(routes));

    auto listing = sync_service_catalog(*state.catalog_db, catalog_sightings(world));
    // A failed catalog sync ends the view with its error text, which the state route answers with
    // status 500.
    if (!listing) return std::unexpected(std::move(listing.error()));
    JsonValue policies = core::catalog_entries_json(*listing);

    JsonValue ambiguities = JsonValue::array();
    for (const core::AmbiguityRecord& record : world.ambiguities)
        ambiguities.push_back(ambiguity_json(record));

    std::vector<RecentEntry> targets;
    {
        const NamesMap capability_names = load_capability_names(*state.names_db);
        // Launch records are sorted newest first and cut to kRecentLimit before they become
        // targets; merge_recent then keeps the newest of targets and bookmarks together.
        const auto records = usage_newest_first(usage);
        for (LaunchTargetItem& target :
             launch_target_json(state, world, capability_names, icons,
                                std::span(records.data(), records.size()), kRecentLimit, now))
            targets.push_back({target.last_used_at, std::move(target.target)});
    }

    JsonValue bookmarks = bookmark_items(*state.bookmarks_db, icon_assignments(state.icons_db));
    std::vector<RecentEntry> opened;
    // Only bookmarks with a readable last_opened_at time enter the recent list.
    for (const JsonValue& bookmark : bookmarks) {
        if (auto entry = bookmark_recent_entry(bookmark)) opened.push_back(std::move(*entry));
    }
    JsonValue recent = merge_recent(std::move(targets), std::move(opened));

    JsonValue update = update_offer_json();
    JsonValue tips = visible_tips(state);

    JsonValue colocations = JsonValue::array();
    for (const core::ColocationGroup& group : world.colocations(now))
        colocations.push_back(colocation_json(group));

    JsonValue overrides = core::service_overrides_json(list_service_overrides(*state.catalog_db));
    JsonValue device_names = names_object(load_device_names(*state.names_db));
    JsonValue device_groups = names_object(load_device_groups(*state.names_db));
    JsonValue capability_names = names_object(load_capability_names(*state.names_db));

    // Keys are assigned in alphabetical order, the order the view is written in.
    JsonValue view = JsonValue::object();
    view["ambiguities"] = std::move(ambiguities);
    view["bookmarks"] = std::move(bookmarks);
    view["capabilities"] = std::move(capabilities);
    view["capability_names"] = std::move(capability_names);
    view["colocations"] = std::move(colocations);
    view["device_groups"] = std::move(device_groups);
    view["device_names"] = std::move(device_names);
    view["entities"] = std::move(entities);
    view["overrides"] = std::move(overrides);
    view["policies"] = std::move(policies);
    view["recent"] = std::move(recent);
    view["revision"] = world.revision;
    view["tips"] = std::move(tips);
    view["update"] = std::move(update);
    view["version"] = std::string(core::kVersion);
    return view;
}

// GET /api/capabilities and GET /api/entities as they were written.
inline std::string capabilities_body(const AppState& state, const core::World& world,
                                     const core::Timestamp& now,
                                     std::vector<core::RouteRow> routes) {
    // The capability list here is built the same way as in the state view.
    JsonValue body = JsonValue::object();
    body["capabilities"] = tree_views::capabilities_json(state, world, now, std::move(routes));
    body["revision"] = world.revision;
    return write_json(body);
}

// Entities here carry neither the background list nor the icon the state view adds.
inline std::string entities_body(const core::World& world) {
    JsonValue entities = JsonValue::array();
    for (const auto& [id, entity] : world.entities) {
        if (entity.is_active()) entities.push_back(tree_views::entity_json(entity));
    }
    JsonValue body = JsonValue::object();
    body["entities"] = std::move(entities);
    body["revision"] = world.revision;
    return write_json(body);
}

}  // namespace karvo::tree_views
