#include "src/api/views/endpoint_view.hpp"

#include <fmt/format.h>

#include "core/catalog/catalog_json.hpp"
#include "core/world/endpoint_url.hpp"

namespace karvo {
namespace {

JsonValue optional_time(const std::optional<core::Timestamp>& time) {
    return time ? JsonValue(core::rfc3339_text(*time)) : JsonValue(nullptr);
}

JsonValue follow_json(const CapabilityViewContext& context, const core::Capability& capability,
                      const core::Endpoint& endpoint) {
    const auto verdict =
        core::pick_entity_host(context.hosts, context.world, capability, endpoint.host);
    if (!verdict) return nullptr;
    const auto* moved = std::get_if<core::entry_host::Moved>(&*verdict);
    JsonValue object = JsonValue::object();
    object["current"] = moved ? JsonValue(core::ip_text(moved->address)) : JsonValue(nullptr);
    object["original"] = endpoint.host;
    object["state"] = core::verdict_state(*verdict);
    // A certificate names the host it was issued for, not the address the device moved to.
    object["tls_may_mismatch"] = moved != nullptr && endpoint.scheme == "https";
    return object;
}

void write_reach(JsonValue& object, const CapabilityViewContext& context,
                 const core::Capability& capability, const core::Endpoint& endpoint) {
    if (!endpoint.port) {
        object["reachability"] = nullptr;
        object["reach"] = nullptr;
        return;
    }
    JsonValue reach = JsonValue::object();
    const auto it = context.reach.find(reach_target(capability, endpoint));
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

}  // namespace

EndpointPolicy endpoint_policy(const core::PolicySnapshot& snapshot,
                               const core::Capability& capability, const core::Endpoint& endpoint,
                               bool manual) {
    EndpointPolicy result;
    result.service_type =
        core::snapshot_service_type(snapshot, endpoint.service_type, endpoint.scheme);
    result.policy =
        manual ? core::ServicePolicy::Allow
               : core::snapshot_policy(snapshot, capability.entity_id, result.service_type);
    return result;
}

std::string reach_target(const core::Capability& capability, const core::Endpoint& endpoint) {
    return fmt::format("{}|{}|{}", core::id_text(capability.entity_id), endpoint.scheme,
                       endpoint.port ? *endpoint.port : 0);
}

JsonValue endpoint_json(const CapabilityViewContext& context, const core::Capability& capability,
                        const core::Endpoint& endpoint, bool manual) {
    const EndpointPolicy policy = endpoint_policy(context.policy, capability, endpoint, manual);
    JsonValue object = JsonValue::object();
    object["follow"] = follow_json(context, capability, endpoint);
    object["host"] = endpoint.host;
    object["policy"] = core::policy_json(policy.policy);
    object["port"] = endpoint.port ? JsonValue(*endpoint.port) : JsonValue(nullptr);
    write_reach(object, context, capability, endpoint);
    object["scheme"] = endpoint.scheme;
    object["service_type"] = policy.service_type;
    object["url"] =
        endpoint_url(core::entity_host_text(context.hosts, context.world, capability, endpoint));
    return object;
}

}  // namespace karvo
