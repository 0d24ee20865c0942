/*
 * Decodes the PUT /api/policies body and binds the route. It gives put_policies the two hooks it
 * needs: one posts a policies-changed message to the world actor, and one waits for the current
 * world snapshot and derives the catalog sightings from it.
 */
#include "src/api/policy/policy_routes.hpp"

#include <array>
#include <utility>

#include "core/codecs/policy_word.hpp"
#include "core/json/values.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/http/body_decoding.hpp"

namespace karvo {

core::json::Status read_policy_body_into(core::json::Reader& r, PolicyBody& out) {
    namespace json = core::json;
    // The order of these fields fixes the index passed to the callback: 0 is service_type, 1 is
    // policy and 2 is entity_id.
    static constexpr std::array<json::FieldSpec, 3> kFields{{
        {"service_type", json::FieldRule::Required},
        {"policy", json::FieldRule::Required},
        {"entity_id", json::FieldRule::Optional},
    }};
    static constexpr json::RecordSpec kSpec{"struct PolicyBody", kFields,
                                            json::UnknownKeys::Ignore};
    // Index 2 is the only other index the spec can yield, so the final branch reads entity_id.
    return json::read_record(r, kSpec, [&](std::size_t index, json::Reader& rr) {
        if (index == 0) return json::read_string(rr, out.service_type);
        if (index == 1) return core::read_policy_word(rr, out.policy);
        return json::read_optional(rr, out.entity_id, json::read_string);
    });
}

core::json::Result<PolicyBody> read_policy_body(std::string_view body) {
    return core::json::read_document_as<PolicyBody>(body, read_policy_body_into);
}

namespace {

// Every argument of the awaited call is a named local: g++ 12 may destroy temporaries of a
// co_await expression twice.
boost::asio::awaitable<Response> run_put_policies(AppState state, Request& request) {
    auto body = decode_json_body<PolicyBody>(request, read_policy_body_into);
    if (!body) co_return std::move(body.error());
    // Captures the channel by value, so the hook does not reach back into state.
    NotifyPoliciesChanged notify = [world_tx = state.world_tx] {
        world_tx.send(WorldMessage{WorldMessage::PoliciesChanged{}});
    };
    CurrentSightings sightings =
        [slot = state.snapshot_slot]() -> boost::asio::awaitable<core::CatalogSightings> {
        auto snapshot = co_await current_world_snapshot(*slot);
        // A null snapshot yields empty sightings instead of a failure, so the reply then lists the
        // catalog as if nothing had been seen.
        co_return snapshot ? catalog_sightings(snapshot->world) : core::CatalogSightings{};
    };
    SharedConnection catalog = state.catalog_db;
    // put_policies calls the hooks only after the change has been stored; a refused change returns
    // its 400 without notifying the world actor.
    Response answer = co_await put_policies(std::move(catalog), std::move(*body), std::move(notify),
                                            std::move(sightings));
    co_return answer;
}

}  // namespace

void add_policy_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"PUT", "/api/policies"}] = HandlerBinding{
        [state](Request& request) { return run_put_policies(state, request); }, true, {}};
}

}  // namespace karvo
