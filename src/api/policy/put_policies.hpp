#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "core/catalog/catalog_listing.hpp"
#include "core/catalog/service_policy_value.hpp"
#include "src/http/http_message.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// The decoded body of PUT /api/policies.
struct PolicyBody {
    std::string service_type;
    core::ServicePolicy policy = core::ServicePolicy::Ask;
    std::optional<std::string> entity_id;  // null and absent alike
};

// Stores the change under the catalog lock and refreshes the registries. Nothing on success;
// otherwise the 400 answer ({"error": text}), after which nothing further may happen.
std::optional<Response> change_policies(LockedConnection& catalog, const PolicyBody& body);

// 200 {"policies": listing, "overrides": overrides}, or 500 {"error": text} when the listing
// cannot be read.
Response policies_reply(LockedConnection& catalog, const core::CatalogSightings& sightings);

// Tells the world actor that the policies changed; a closed channel drops it silently.
using NotifyPoliciesChanged = std::function<void()>;
// What the current published world shows the listing (waits for the first publication).
using CurrentSightings = std::function<boost::asio::awaitable<core::CatalogSightings>()>;

// The whole route: change, tell the world actor (without holding the catalog lock), wait for
// the current snapshot, answer with the fresh listing.
boost::asio::awaitable<Response> put_policies(SharedConnection catalog, PolicyBody body,
                                              NotifyPoliciesChanged notify,
                                              CurrentSightings sightings);

}  // namespace karvo
