#include "src/api/views/capability_routes.hpp"

#include <optional>

#include "src/api/views/capability_view.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

boost::asio::awaitable<Response> run_get_capabilities(AppState state) {
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    co_return get_capabilities(state, snapshot->world);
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

Response get_capabilities(const AppState& state, const core::World& world) {
    return json_text_reply(200,
                           capabilities_body(state, world, core::Timestamp::now(), read_routes()));
}

void add_capability_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/capabilities"}] = {
        [state](Request&) { return run_get_capabilities(state); }, false, std::nullopt};
}

}  // namespace karvo
