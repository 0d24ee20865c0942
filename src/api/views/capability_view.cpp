/*
 * Renders capabilities as JSON. capability_view_context reads the names, candidate pins, policy,
 * reach records, icons and control blocks once. write_capability uses that context to write each
 * capability's object with its keys in alphabetical order. write_capability_list writes every
 * capability whose entity is active, splitting a large list into parts run through run_on_threads
 * and joining their elements in order. launch_target_json builds smaller objects for recently used
 * capabilities from names, icons and a policy passed in separately.
 */
#include "src/api/views/capability_view.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/split_jobs.hpp"
#include "core/catalog/catalog_json.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/api/views/endpoint_view.hpp"
#include "src/api/views/manual_entry_view.hpp"
#include "src/async/run_on_threads.hpp"
#include "src/control/control_access.hpp"
#include "src/control/control_adapter.hpp"
#include "src/http/json_stream.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "src/platform/read_routes.hpp"
#include "src/startpage/capability_group.hpp"

namespace karvo {
namespace {

// "alias", "alias_key" and "name", written by the caller in their places.
struct CapabilityNames {
    bool alias = false;
    std::string_view name;
    std::optional<std::string> alias_key;
};

CapabilityNames capability_names(const CapabilityViewContext& context,
                                 const core::Capability& capability, const core::Entity* entity,
                                 const std::optional<core::Endpoint>& chosen) {
    // Defaults are: not an alias, the capability's own name and no alias key. They are returned
    // unchanged when there is no entity or no endpoint to key on.
    CapabilityNames names{false, capability.name, std::nullopt};
    if (!entity || capability.endpoints.empty()) return names;
    if (auto alias = capability_alias(*entity, capability.endpoints, context.capability_names)) {
        // A stored alias replaces the name and supplies its key.
        return {true, alias->name, std::move(alias->key)};
    }
    // Without an alias a key is still offered. It is the device key and the endpoint name key
    // joined by '|', using the chosen endpoint or, when none was chosen, the first endpoint.
    const core::Endpoint& keyed = chosen ? *chosen : capability.endpoints.front();
    names.alias_key = device_key(*entity) + "|" + endpoint_name_key(keyed);
    return names;
}

void write_control(core::json::CompactWriter& out, const CapabilityViewContext& context,
                   const core::Capability& capability, const core::Entity* entity) {
    const auto adapter = pick_control_adapter(context.world, capability);
    if (!adapter) {
        // No adapter fits the capability, so control is written as null instead of an object.
        out.null();
        return;
    }
    out.begin_object();
    out.key("adapter").string(control_adapter_text(*adapter));
    // Only the UPnP AV adapter is reported as controllable; any other adapter is listed but not
    // controllable.
    out.key("controllable").boolean(*adapter == ControlAdapter::UpnpAv);
    // Granted is false without an entity or a control store; otherwise it follows control_blocked
    // for this entity, capability and adapter.
    out.key("granted").boolean(
        entity && context.state.control_state &&
        !control_blocked(context.control_blocks, *entity, capability, *adapter));
    out.end_object();
}

}  // namespace

CapabilityViewContext capability_view_context(const AppState& state, const core::World& world,
                                              const core::Timestamp& now,
                                              std::vector<core::RouteRow> routes) {
    // Each store is read under its own lock, released before the next; none is held while the
    // list is written.
    PinSet pins = read_candidate_pins(*state.candidates_state, world);
    // The policy snapshot is copied out while the catalog lock is held, so the lock is released
    // before anything is written.
    core::PolicySnapshot policy;
    {
        std::scoped_lock lock(state.catalog_db->lock);
        policy = core::policy_snapshot(state.catalog_db->connection);
    }
    ReachRecords reach;
    {
        std::scoped_lock lock(state.reach_store->lock);
        // The reach records are copied, so the list is written from one view without holding the
        // reach lock.
        reach = state.reach_store->records;
    }
    // The host context combines the neighbour entries live at `now`, the given routes and the
    // manual pin table. Live endpoints are computed once here rather than per capability.
    return CapabilityViewContext{
        .world = world,
        .state = state,
        .capability_names = load_capability_names(*state.names_db),
        .candidate_pins = std::move(pins),
        .policy = std::move(policy),
        .hosts = {core::neighbor_entries(world, now), std::move(routes),
                  core::manual_pin_table(world)},
        .reach = std::move(reach),
        .icons = icon_assignments(state.icons_db),
        .now = now,
        .live_endpoints = world.live_supported_endpoints(now),
        .control_blocks =
            state.control_state ? read_control_blocks(*state.control_state) : std::nullopt,
    };
}

void write_capability(core::json::CompactWriter& out, const CapabilityViewContext& context,
                      const core::Capability& capability) {
    const core::World& world = context.world;
    // The endpoint is chosen among the endpoints live at the context's time. No choice makes
    // scheme null and keys the alias on the first endpoint.
    const auto chosen = world.choose_endpoint(capability, context.live_endpoints);
    const auto pin = manual_pin(capability);
    const core::Entity* entity = world.entity(capability.entity_id);
    const CapabilityNames names = capability_names(context, capability, entity, chosen);
    const CapabilityIcon icon = capability_icon(context.icons, world, capability);

    out.begin_object();
    out.key("alias").boolean(names.alias);
    out.key("alias_key");
    write_optional_string(out, names.alias_key);
    out.key("control");
    write_control(out, context, capability, entity);
    out.key("endpoints").begin_array();
    for (const core::Endpoint& endpoint : capability.endpoints) {
        // Each endpoint is told whether the capability carries a manual pin.
        write_endpoint(out, context, capability, endpoint, pin.has_value());
    }
    out.end_array();
    out.key("entity_id").string(core::id_text(capability.entity_id));
    out.key("group").string(capability_group(capability.kind));
    out.key("icon");
    write_optional_string(out, icon.shown);
    out.key("icon_origin");
    write_optional_string(out, icon.origin);
    out.key("icon_pending");
    write_optional_string(out, icon.pending);
    out.key("id").string(core::id_text(capability.id));
    out.key("kind").string(core::stored_text(capability.kind));
    out.key("manual");
    // A manual pin brings the full manual entry, built from the host context and the candidate
    // pins; otherwise manual is null.
    if (pin) {
        write_json_value(
            out, manual_entry_json(world, context.hosts, capability, *pin, context.candidate_pins));
    } else {
        out.null();
    }
    out.key("name").string(names.name);
    // original_name keeps the capability's own name even when name shows an alias.
    out.key("original_name").string(capability.name);
    out.key("presence").string(core::stored_text(capability.presence));
    out.key("scheme");
    if (chosen) {
        out.string(chosen->scheme);
    } else {
        out.null();
    }
    out.end_object();
}

JsonValue capability_json(const CapabilityViewContext& context,
                          const core::Capability& capability) {
    core::json::CompactWriter out;
    write_capability(out, context, capability);
    // Written by the same writer the list uses and parsed back, so the tree matches the streamed
    // text.
    return JsonValue::parse(out.text());
}

namespace {

// A capability is listed while its entity is in the world, neither absorbed nor forgotten.
bool is_listed(const core::World& world, const core::Capability& capability) {
    const core::Entity* entity = world.entity(capability.entity_id);
    return entity && entity->is_active();
}

}  // namespace

void write_capability_list(core::json::CompactWriter& out, const CapabilityViewContext& context) {
    const core::World& world = context.world;
    out.begin_array();
    for (const auto& [id, capability] : world.capabilities) {
        if (is_listed(world, capability)) write_capability(out, context, capability);
    }
    out.end_array();
}

void write_capability_list(core::json::CompactWriter& out, const CapabilityViewContext& context,
                           const core::RunJobs& run, std::size_t parts) {
    // One part, or zero, falls back to the serial writer.
    if (parts <= 1) return write_capability_list(out, context);
    const core::World& world = context.world;
    std::vector<const core::Capability*> listed;
    listed.reserve(world.capabilities.size());
    for (const auto& [id, capability] : world.capabilities) {
        // Listed capabilities are gathered first so that the parts can split them by index.
        if (is_listed(world, capability)) listed.push_back(&capability);
    }
    // Each part writes its neighbouring capabilities as an array of its own; the elements of
    // the arrays are then joined in order. A short list makes fewer parts: the rest stay empty.
    std::vector<std::string> texts(parts);
    core::run_parts(run, listed.size(), parts,
                    [&](std::size_t part, std::size_t begin, std::size_t end) {
                        core::json::CompactWriter chunk;
                        // About 1 KB per capability, plus two bytes for the brackets.
                        chunk.reserve((end - begin) * 1024 + 2);
                        chunk.begin_array();
                        for (std::size_t i = begin; i < end; ++i)
                            write_capability(chunk, context, *listed[i]);
                        chunk.end_array();
                        texts[part] = std::move(chunk).text();
                    });
    out.begin_array();
    for (const std::string& text : texts) {
        // Each part's text is '[', its elements, then ']'. Only the inner elements are appended,
        // and an empty part, exactly "[]", adds nothing.
        if (text.size() > 2) out.raw(std::string_view(text).substr(1, text.size() - 2));
    }
    out.end_array();
}

std::size_t capability_list_parts(std::size_t capabilities) {
    // For example, 5000 capabilities give 5000/2048 = 2 parts. 100 give 0, which clamps to 1, and
    // 20000 give 9, which clamps to 4.
    return std::clamp<std::size_t>(capabilities / kCapabilitiesPerPart, 1, kCapabilityListParts);
}

void write_capabilities(core::json::CompactWriter& out, const AppState& state,
                        const core::World& world, const core::Timestamp& now,
                        std::vector<core::RouteRow> routes) {
    // The part count is taken from the world's full capability count, including capabilities that
    // will not be listed.
    write_capability_list(out, capability_view_context(state, world, now, std::move(routes)),
                          run_on_threads, capability_list_parts(world.capabilities.size()));
}

JsonValue capabilities_json(const AppState& state, const core::World& world) {
    return capabilities_json(state, world, core::Timestamp::now(), read_routes());
}

JsonValue capabilities_json(const AppState& state, const core::World& world,
                            const core::Timestamp& now, std::vector<core::RouteRow> routes) {
    core::json::CompactWriter out;
    write_capabilities(out, state, world, now, std::move(routes));
    return JsonValue::parse(out.text());
}

std::vector<LaunchTargetItem> launch_target_json(
    const core::PolicySnapshot& policy_snapshot, const core::World& world,
    const NamesMap& capability_names, const IconAssignments& icons,
    std::span<const std::pair<core::CapabilityId, core::Usage>> records, std::size_t limit,
    const core::Timestamp& now) {
    std::vector<LaunchTargetItem> items;
    // Only the first `limit` records are examined; a record that is skipped still uses up one of
    // them.
    for (const auto& [id, usage] : records.first(std::min(limit, records.size()))) {
        const auto found = world.capabilities.find(id);
        if (found == world.capabilities.end()) continue;
        const core::Capability& capability = found->second;
        // A forgotten or absorbed entity still names what was launched.
        const core::Entity* entity = world.entity(capability.entity_id);
        // Only a capability whose entity id resolves to no entity at all is skipped here.
        if (!entity) continue;

        JsonValue target = JsonValue::object();
        target["capability_id"] = core::id_text(capability.id);
        target["entity_name"] = entity->display_name;
        const auto icon = capability_icon(icons, world, capability).shown;
        target["icon"] = icon ? JsonValue(*icon) : JsonValue(nullptr);
        const auto alias = capability_alias(*entity, capability.endpoints, capability_names);
        target["name"] = alias ? std::string(alias->name) : capability.name;
        // policy, scheme and service_type start as null and are filled only when an endpoint can
        // be chosen at `now`.
        target["policy"] = nullptr;
        target["scheme"] = nullptr;
        target["service_type"] = nullptr;
        // Unlike the list, the endpoint is chosen from `now` directly rather than from a
        // precomputed live set.
        if (const auto chosen = world.choose_endpoint(capability, now)) {
            EndpointPolicy policy = endpoint_policy(policy_snapshot, capability, *chosen,
                                                    manual_pin(capability).has_value());
            target["policy"] = core::policy_json(policy.policy);
            target["scheme"] = chosen->scheme;
            target["service_type"] = std::move(policy.service_type);
        }
        // Each item pairs the target with the record's last use time.
        items.push_back({usage.last_used_at, std::move(target)});
    }
    return items;
}

}  // namespace karvo
