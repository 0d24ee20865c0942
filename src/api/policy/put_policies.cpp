/*
 * Carries out a policy change in three steps: it stores the change under the catalog lock, tells
 * the world actor with no lock held, then waits for sightings from the current snapshot and
 * answers with the refreshed listing and overrides. The catalog lock is taken separately for the
 * change, for the listing and for the overrides, so other catalog users can run in between.
 */
#include "src/api/policy/put_policies.hpp"

#include <mutex>

#include "core/catalog/catalog_json.hpp"
#include "core/catalog/policy_change.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {

std::optional<Response> change_policies(LockedConnection& catalog, const PolicyBody& body) {
    std::lock_guard guard(catalog.lock);
    auto changed = core::apply_policy_change(catalog.connection,
                                             {body.service_type, body.policy, body.entity_id});
    // A rejected change answers 400 with its error text; at this point the world actor has not
    // been told anything.
    if (!changed) return world_error_reply(400, changed.error());
    return std::nullopt;
}

Response policies_reply(LockedConnection& catalog, const core::CatalogSightings& sightings) {
    auto listing = sync_service_catalog(catalog, sightings);
    // The overrides are read only after the listing succeeds; a listing failure answers 500 with
    // its text.
    if (!listing) return world_error_reply(500, listing.error());
    JsonValue answer = JsonValue::object();
    answer["policies"] = core::catalog_entries_json(*listing);
    answer["overrides"] = core::service_overrides_json(list_service_overrides(catalog));
    return json_reply(200, answer);
}

boost::asio::awaitable<Response> put_policies(SharedConnection catalog, PolicyBody body,
                                              NotifyPoliciesChanged notify,
                                              CurrentSightings sightings) {
    if (auto refused = change_policies(*catalog, body)) co_return std::move(*refused);
    notify();
    // The sightings are awaited after the notification, so the listing uses whichever snapshot is
    // current by then.
    const core::CatalogSightings seen = co_await sightings();
    co_return policies_reply(*catalog, seen);
}

}  // namespace karvo
