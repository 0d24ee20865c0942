#include "src/api/views/capability_view.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include "core/catalog/catalog_json.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/api/names/device_keys.hpp"
#include "src/api/names/names_store.hpp"
#include "src/api/views/capability_group.hpp"
#include "src/api/views/endpoint_view.hpp"
#include "src/api/views/manual_entry_view.hpp"
#include "src/control/control_access.hpp"
#include "src/control/control_adapter.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

void write_names(JsonValue& object, const CapabilityViewContext& context,
                 const core::Capability& capability, const core::Entity* entity,
                 const std::optional<core::Endpoint>& chosen) {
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
    const core::Endpoint& keyed = chosen ? *chosen : capability.endpoints.front();
    object["alias_key"] = device_key(*entity) + "|" + endpoint_name_key(keyed);
}

JsonValue control_json(const CapabilityViewContext& context, const core::Capability& capability,
                       const core::Entity* entity) {
    const auto adapter = pick_control_adapter(context.world, capability);
    if (!adapter) return nullptr;
    JsonValue object = JsonValue::object();
    object["adapter"] = control_adapter_text(*adapter);
    object["controllable"] = *adapter == ControlAdapter::UpnpAv;
    object["granted"] =
        entity && context.state.control_state &&
        !control_blocked(*context.state.control_state, *entity, capability, *adapter);
    return object;
}

}  // namespace

JsonValue capability_json(const CapabilityViewContext& context,
                          const core::Capability& capability) {
    const core::World& world = context.world;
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

JsonValue capabilities_json(const AppState& state, const core::World& world) {
    return capabilities_json(state, world, core::Timestamp::now(), read_routes());
}

JsonValue capabilities_json(const AppState& state, const core::World& world,
                            const core::Timestamp& now, std::vector<core::RouteRow> routes) {
    // Lock order: candidates (released at once), then the catalog and the reach store (held
    // for the whole list), then icons, names and, per capability, control.
    PinSet pins = read_candidate_pins(*state.candidates_state, world);
    std::scoped_lock held(state.catalog_db->lock, state.reach_store->lock);
    CapabilityViewContext context{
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
    context.capability_names = load_capability_names(*state.names_db);

    JsonValue list = JsonValue::array();
    for (const auto& [id, capability] : world.capabilities) {
        const core::Entity* entity = world.entity(capability.entity_id);
        if (!entity || !entity->is_active()) continue;
        list.push_back(capability_json(context, capability));
    }
    return list;
}

std::vector<LaunchTargetItem> launch_target_json(
    const AppState& state, const core::World& world, const NamesMap& capability_names,
    const IconAssignments& icons,
    std::span<const std::pair<core::CapabilityId, core::Usage>> records, std::size_t limit) {
    std::vector<LaunchTargetItem> items;
    const core::Timestamp now = core::Timestamp::now();
    for (const auto& [id, usage] : records.first(std::min(limit, records.size()))) {
        const auto found = world.capabilities.find(id);
        if (found == world.capabilities.end()) continue;
        const core::Capability& capability = found->second;
        // A forgotten or absorbed entity still names what was launched.
        const core::Entity* entity = world.entity(capability.entity_id);
        if (!entity) continue;

        JsonValue target = JsonValue::object();
        target["capability_id"] = core::id_text(capability.id);
        target["entity_name"] = entity->display_name;
        const auto icon = capability_icon(icons, world, capability).shown;
        target["icon"] = icon ? JsonValue(*icon) : JsonValue(nullptr);
        const auto alias = capability_alias(*entity, capability.endpoints, capability_names);
        target["name"] = alias ? std::string(alias->name) : capability.name;
        target["policy"] = nullptr;
        target["scheme"] = nullptr;
        target["service_type"] = nullptr;
        if (const auto chosen = world.choose_endpoint(capability, now)) {
            EndpointPolicy policy;
            {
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

}  // namespace karvo
