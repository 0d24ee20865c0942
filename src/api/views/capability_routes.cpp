/*
 * Serves GET /api/capabilities. The handler awaits the current world snapshot and asks
 * cached_capabilities_body for the body, which is rebuilt only when the inputs from
 * read_answer_inputs change or the cached window lapses. capabilities_body writes an object
 * holding the capability array and the world's revision. get_capabilities builds that body fresh,
 * without the cache.
 */
#include "src/api/views/capability_routes.hpp"

#include <optional>

#include "src/api/views/capability_view.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

boost::asio::awaitable<Response> run_get_capabilities(AppState state,
                                                      std::shared_ptr<CachedAnswer> answer) {
    auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    auto body = cached_capabilities_body(*answer, state, std::move(snapshot),
                                         core::Timestamp::now(), read_routes());
    co_return shared_json_reply(200, std::move(body));
}

}  // namespace

std::string capabilities_body(const AppState& state, const core::World& world,
                              const core::Timestamp& now, std::vector<core::RouteRow> routes) {
    core::json::CompactWriter out;
    out.reserve(world.capabilities.size() * 1024 + 4096);  // about 0.7 KB per capability
    out.begin_object().key("capabilities");
    write_capabilities(out, state, world, now, std::move(routes));
    out.key("revision").uint(world.revision).end_object();
    return std::move(out).text();
}

AnswerCache::Body cached_capabilities_body(CachedAnswer& answer, const AppState& state,
                                           std::shared_ptr<const WorldSnapshot> snapshot,
                                           const core::Timestamp& now,
                                           std::vector<core::RouteRow> routes) {
    // Inputs are read before the body is built, as AnswerCache::keep requires, so a store that
    // changes during the build only causes one more rebuild later.
    AnswerInputs inputs = read_answer_inputs(state, snapshot, routes);
    auto body = cached_body(
        answer, std::move(inputs), now, [&]() -> std::expected<std::string, std::string> {
            return capabilities_body(state, snapshot->world, now, std::move(routes));
        });
    // The capability list has no failure of its own.
    return std::move(*body);
}

Response get_capabilities(const AppState& state, const core::World& world) {
    return json_text_reply(200,
                           capabilities_body(state, world, core::Timestamp::now(), read_routes()));
}

void add_capability_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/capabilities"}] = {
        [state, answer = std::make_shared<CachedAnswer>()](Request&) {
            return run_get_capabilities(state, answer);
        },
        false, std::nullopt};
}

}  // namespace karvo
