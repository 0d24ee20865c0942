#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/json/json_text.hpp"
#include "core/resolve/resolve_hit.hpp"
#include "core/resolve/resolve_matches.hpp"
#include "core/resolve/resolve_query.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/world.hpp"

namespace karvo {

// The scheme words of the query's scheme tokens, in query order.
std::vector<std::string> query_scheme_words(const core::ResolveQuery& query);

// The endpoint a hit opens: the first, in endpoint order, whose lower-cased scheme is one of
// the typed scheme words (cifs and smb, vnc and rfb standing for each other), else the one the
// world prefers. Nothing only when the capability has no endpoint.
std::optional<core::Endpoint> resolve_endpoint(const core::World& world,
                                               const core::Capability& capability,
                                               std::span<const std::string> scheme_words,
                                               core::Timestamp now);

// Whether the browser may open the hit: a missing capability never; one without an endpoint
// only when its kind is unknown; a manual entry's always; else when the policy of its service
// on its device is "allow" in the catalog's policies.
bool hit_launchable(const core::PolicySnapshot& policy, core::EntityId entity,
                    const core::Capability* capability,
                    const std::optional<core::Endpoint>& endpoint);

// What every hit of one request is turned into JSON with.
struct ResolveHitContext {
    const core::World& world;
    std::vector<std::string> scheme_words;
    const core::PolicySnapshot& policy;  // read once for the request
    const core::CapabilityNames& capability_aliases;
    const core::DeviceNames& device_aliases;
    const core::HostContext& hosts;
    core::Timestamp now;
};

// The JSON object of one hit, or nothing when the hit is neither launchable nor matched by
// any typed word (bonus reasons alone do not keep a hit).
std::optional<JsonValue> resolve_hit_json(const ResolveHitContext& context,
                                          const core::ResolveHit& hit);

}  // namespace karvo
