#pragma once

#include <string>

#include "core/catalog/policy_snapshot.hpp"
#include "core/json/json_text.hpp"
#include "core/json/writer.hpp"
#include "core/world/records.hpp"
#include "src/api/views/capability_view_context.hpp"

namespace karvo {

// An endpoint's catalog service type and the policy it is opened under. A manually entered
// service is always allowed: the user typed it in.
struct EndpointPolicy {
    std::string service_type;
    core::ServicePolicy policy = core::ServicePolicy::Ask;
};
EndpointPolicy endpoint_policy(const core::PolicySnapshot& snapshot,
                               const core::Capability& capability, const core::Endpoint& endpoint,
                               bool manual);

// The key of the endpoint's reachability record: "{entity}|{scheme}|{port}".
std::string reach_target(const core::Capability& capability, const core::Endpoint& endpoint);

// One endpoint of the capability with its URL (followed to the device's new address when it
// moved), host-following verdict, service type, policy and reachability.
void write_endpoint(core::json::CompactWriter& out, const CapabilityViewContext& context,
                    const core::Capability& capability, const core::Endpoint& endpoint,
                    bool manual);

}  // namespace karvo
