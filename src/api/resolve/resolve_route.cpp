/*
 * Serves GET /api/resolve. It reads and checks the q parameter and the Accept-Language header,
 * ranks the world's capabilities against the parsed query, and turns each hit into JSON. The
 * vocabulary is fixed from the appearance store before the snapshot wait, and the aliases come
 * from the names store. The catalog policy snapshot is read once, under its lock, for all hits.
 * The answer echoes the query text and the revision of the world the hits came from.
 */
#include "src/api/resolve/resolve_route.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/unicode.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/resolve/resolve_matches.hpp"
#include "core/world/queries_neighbors.hpp"
#include "src/api/resolve/resolve_aliases.hpp"
#include "src/api/resolve/resolve_hit_view.hpp"
#include "src/api/resolve/resolve_vocabulary.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"
#include "src/http/request_fields.hpp"
#include "src/names/names_store.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

core::ResolveVocabulary vocabulary_for(const AppState& state,
                                       const std::optional<std::string>& accept_language) {
    std::lock_guard guard(state.appearance_store->lock);
    return request_vocabulary(state.appearance_store->value, accept_language);
}

// Wraps an already built reply as an awaitable, so the route lambda has one return type for both
// the refusal and the query.
boost::asio::awaitable<Response> ready_reply(Response reply) {
    co_return reply;
}

}  // namespace

std::expected<ResolveInput, Response> read_resolve_input(const Request& request) {
    auto q = query_field(request, "q");
    if (!q) return std::unexpected(std::move(q.error()));
    // A q made only of white space is refused with 400 "empty query"; a missing or unreadable q
    // gets query_field's own refusal.
    if (core::trim_white_space(*q).empty()) {
        return std::unexpected(world_error_reply(400, "empty query"));
    }
    ResolveInput input{std::move(*q), std::nullopt};
    if (const auto accept = accept_language_text(request)) input.accept_language.emplace(*accept);
    return input;
}

boost::asio::awaitable<Response> resolve_query(AppState state, ResolveInput input) {
    const core::ResolveVocabulary vocabulary = vocabulary_for(state, input.accept_language);

    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    // A null snapshot answers 503 "stopped" before any ranking is done.
    if (!snapshot) co_return world_error_reply(503, "stopped");
    const core::World& world = snapshot->world;

    const core::ResolveQuery query = core::parse_resolve_query(input.q, vocabulary);
    const core::DeviceNames device_aliases =
        device_alias_words(world, load_device_names(*state.names_db));
    const core::CapabilityNames capability_aliases =
        capability_alias_words(world, load_capability_names(*state.names_db));

    // Gives a capability's use count and last use from the snapshot; no entry means the ranking
    // gets no usage for that capability.
    const auto usage = [&](core::CapabilityId id) -> std::optional<core::ResolveUsage> {
        const auto it = snapshot->usage.find(id);
        if (it == snapshot->usage.end()) return std::nullopt;
        return core::ResolveUsage{it->second.use_count, it->second.last_used_at};
    };
    const std::vector<core::ResolveHit> hits = core::rank_resolve_matches(
        world, usage, query, core::Timestamp::now(), device_aliases, capability_aliases);

    JsonValue views = JsonValue::array();
    if (!hits.empty()) {
        // The clock is read again here, after ranking; this later time is used for endpoint choice
        // and for the neighbour rows.
        const core::Timestamp now = core::Timestamp::now();
        // Only a manual entry's endpoint can follow its device to a new address; the neighbour
        // rows and routes are gathered when a hit is one.
        const bool any_manual = std::ranges::any_of(hits, [&](const core::ResolveHit& hit) {
            const auto it = world.capabilities.find(hit.capability);
            return it != world.capabilities.end() &&
                   std::ranges::any_of(it->second.identities, [](const std::string& identity) {
                       return identity.starts_with("manual:");
                   });
        });
        // Without a manual hit the host context stays empty, and neither the neighbour table nor
        // the routes are read.
        const core::HostContext hosts =
            any_manual ? core::HostContext{core::neighbor_entries(world, now), read_routes()}
                       : core::HostContext{};
        core::PolicySnapshot policy;
        {
            // The catalog lock is held only while the snapshot is copied out; every hit is then
            // judged against this one copy.
            std::lock_guard guard(state.catalog_db->lock);
            policy = core::policy_snapshot(state.catalog_db->connection);
        }
        const ResolveHitContext context{
            world, query_scheme_words(query), policy, capability_aliases, device_aliases, hosts,
            now};
        // Hits keep the ranking's order, and the ones that are dropped leave no gap.
        for (const core::ResolveHit& hit : hits) {
            if (auto view = resolve_hit_json(context, hit)) views.push_back(std::move(*view));
        }
    }

    JsonValue answer = JsonValue::object();
    answer["hits"] = std::move(views);
    answer["query"] = std::move(input.q);
    answer["revision"] = world.revision;
    co_return json_reply(200, answer);
}

void add_resolve_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/resolve"}] = {
        [state](Request& request) -> boost::asio::awaitable<Response> {
            auto input = read_resolve_input(request);
            // A refused input is answered without reading any store or waiting for a snapshot.
            if (!input) return ready_reply(std::move(input.error()));
            return resolve_query(state, std::move(*input));
        },
        false, std::nullopt};
}

}  // namespace karvo
