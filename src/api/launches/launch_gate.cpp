/*
 * Decides whether a launch may go ahead by joining the world's capability data with the catalog's
 * policy tables. A manual identity short-cuts everything; otherwise the scheme to test is settled
 * first, then mapped to a service type, then to a catalog type, and the policy for the
 * capability's entity and that type gives the answer.
 */
#include "src/api/launches/launch_gate.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/policy_snapshot.hpp"

namespace karvo {

bool launch_allowed(LockedConnection& catalog, const core::World& world,
                    core::CapabilityId capability, const std::optional<std::string>& scheme,
                    const core::Timestamp& now) {
    const auto found = world.capabilities.find(capability);
    if (found == world.capabilities.end()) return false;
    const core::Capability& cap = found->second;
    // A service address the user entered by hand is opened whatever the policy says.
    if (std::any_of(cap.identities.begin(), cap.identities.end(),
                    [](const std::string& i) { return i.starts_with("manual:"); })) {
        return true;
    }

    // Stays empty when no scheme is given and the world chooses no endpoint; the lookups below
    // then run with empty text.
    std::string test_scheme;
    if (scheme) {
        test_scheme = *scheme;
    } else if (auto chosen = world.choose_endpoint(cap, now)) {
        test_scheme = chosen->scheme;
    }
    // Stays empty when no endpoint of the capability has the tested scheme.
    std::string_view service_type;
    const auto same_scheme =
        std::find_if(cap.endpoints.begin(), cap.endpoints.end(),
                     [&](const core::Endpoint& e) { return e.scheme == test_scheme; });
    if (same_scheme != cap.endpoints.end()) service_type = same_scheme->service_type;

    std::string catalog_type;
    {
        std::lock_guard guard(catalog.lock);
        // The catalog type is needed before the policy lookup, so the two lookups must run in this
        // order.
        catalog_type = core::catalog_service_type(catalog.connection, service_type, test_scheme);
    }
    core::ServicePolicy policy;
    {
        std::lock_guard guard(catalog.lock);
        policy = core::effective_policy(catalog.connection, cap.entity_id, catalog_type);
    }
    // Any policy value other than Allow refuses the launch.
    return policy == core::ServicePolicy::Allow;
}

}  // namespace karvo
