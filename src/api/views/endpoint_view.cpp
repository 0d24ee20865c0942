/*
 * Writes one endpoint of a capability as a JSON object whose keys are in alphabetical order.
 * write_endpoint resolves the service type and policy through endpoint_policy. It asks
 * pick_entity_host for a verdict once, and that verdict feeds both the "follow" object and the
 * "url" string. write_reach looks up the endpoint's reachability record in the context under the
 * key that reach_target builds.
 */
#include "src/api/views/endpoint_view.hpp"

#include <fmt/format.h>

#include "core/catalog/catalog_json.hpp"
#include "core/world/endpoint_url.hpp"
#include "src/http/json_stream.hpp"

namespace karvo {
namespace {

// An unset time is written as null rather than leaving the key out, so every reach object has the
// same shape.
void write_time(core::json::CompactWriter& out, const std::optional<core::Timestamp>& time) {
    if (time) {
        out.string(core::rfc3339_text(*time));
    } else {
        out.null();
    }
}

void write_follow(core::json::CompactWriter& out, const core::Endpoint& endpoint,
                  const std::optional<core::EntryHostVerdict>& verdict) {
    if (!verdict) {
        out.null();
        return;
    }
    // Only a Moved verdict carries an address. Any other verdict writes "current" as null but
    // still reports its state and the original host.
    const auto* moved = std::get_if<core::entry_host::Moved>(&*verdict);
    out.begin_object().key("current");
    if (moved) {
        out.string(core::ip_text(moved->address));
    } else {
        out.null();
    }
    out.key("original").string(endpoint.host);
    out.key("state").string(core::verdict_state(*verdict));
    // A certificate names the host it was issued for, not the address the device moved to.
    out.key("tls_may_mismatch").boolean(moved != nullptr && endpoint.scheme == "https");
    out.end_object();
}

// "reach" then "reachability", which follow each other in key order.
void write_reach(core::json::CompactWriter& out, const CapabilityViewContext& context,
                 const core::Capability& capability, const core::Endpoint& endpoint) {
    // Without a port there is no record to find, since reach_target would key it with port 0. Both
    // keys are written as null.
    if (!endpoint.port) {
        out.key("reach").null();
        out.key("reachability").null();
        return;
    }
    const auto it = context.reach.find(reach_target(capability, endpoint));
    out.key("reach").begin_object();
    // When no probe has recorded anything yet, the reach object still has its three keys, all
    // null, and reachability reads as Unknown.
    if (it == context.reach.end()) {
        out.key("error_kind").null();
        out.key("last_checked_at").null();
        out.key("last_reachable_at").null();
        out.end_object();
        out.key("reachability").string(core::reachability_text(core::Reachability::Unknown));
        return;
    }
    const core::ReachRecord& record = it->second;
    out.key("error_kind");
    write_optional_string(out, record.error);
    out.key("last_checked_at");
    write_time(out, record.last_probe_at);
    out.key("last_reachable_at");
    write_time(out, record.last_success_at);
    out.end_object();
    out.key("reachability").string(core::reachability_text(record.reachability));
}

}  // namespace

EndpointPolicy endpoint_policy(const core::PolicySnapshot& snapshot,
                               const core::Capability& capability, const core::Endpoint& endpoint,
                               bool manual) {
    EndpointPolicy result;
    result.service_type =
        core::snapshot_service_type(snapshot, endpoint.service_type, endpoint.scheme);
    // A manual entry skips the per-entity policy lookup. Its service type is still resolved so the
    // view can show it.
    result.policy =
        manual ? core::ServicePolicy::Allow
               : core::snapshot_policy(snapshot, capability.entity_id, result.service_type);
    return result;
}

std::string reach_target(const core::Capability& capability, const core::Endpoint& endpoint) {
    // For an entity whose id text is 42, scheme "https" and port 8443, the key is "42|https|8443".
    // A missing port gives "42|https|0".
    return fmt::format("{}|{}|{}", core::id_text(capability.entity_id), endpoint.scheme,
                       endpoint.port ? *endpoint.port : 0);
}

void write_endpoint(core::json::CompactWriter& out, const CapabilityViewContext& context,
                    const core::Capability& capability, const core::Endpoint& endpoint,
                    bool manual) {
    const EndpointPolicy policy = endpoint_policy(context.policy, capability, endpoint, manual);
    // Asked once for "follow" and "url" both.
    const auto verdict =
        core::pick_entity_host(context.hosts, context.world, capability, endpoint.host);
    // Stays null both when there is no verdict and when the verdict is something other than Moved.
    const auto* moved = verdict ? std::get_if<core::entry_host::Moved>(&*verdict) : nullptr;
    out.begin_object();
    out.key("follow");
    write_follow(out, endpoint, verdict);
    out.key("host").string(endpoint.host);
    out.key("policy").string(core::policy_text(policy.policy));
    out.key("port");
    if (endpoint.port) {
        out.uint(*endpoint.port);
    } else {
        out.null();
    }
    // Adds "reach" and "reachability" here, between "port" and "scheme", which keeps the keys in
    // order.
    write_reach(out, context, capability, endpoint);
    out.key("scheme").string(endpoint.scheme);
    out.key("service_type").string(policy.service_type);
    // When the device moved, the URL is rebuilt with the new address in place of the host, keeping
    // the scheme, port and path. Otherwise the endpoint's own URL is used.
    out.key("url").string(moved ? core::endpoint_url(endpoint.scheme, core::ip_text(moved->address),
                                                     endpoint.port, endpoint.path)
                                : core::endpoint_url(endpoint));
    out.end_object();
}

}  // namespace karvo
