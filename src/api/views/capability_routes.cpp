#include "src/api/views/capability_routes.hpp"

#include <optional>

#include "src/api/views/capability_view.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {
namespace {

boost::asio::awaitable<Response> run_get_capabilities(AppState state) {
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    co_return get_capabilities(state, snapshot->world);
}

}  // namespace

Response get_capabilities(const AppState& state, const core::World& world) {
    JsonValue body = JsonValue::object();
    body["capabilities"] = capabilities_json(state, world);
    body["revision"] = world.revision;
    return json_reply(200, body);
}

void add_capability_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/capabilities"}] = {
        [state](Request&) { return run_get_capabilities(state); }, false, std::nullopt};
}

}  // namespace karvo
