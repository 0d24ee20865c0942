/*
 * Serves the launch endpoint. The decoded body is checked against the latest world snapshot and
 * the catalog policy. It is then handed to the world actor as a RecordLaunch message, and the
 * actor's reply on a one-shot channel becomes the JSON answer.
 */
#include "src/api/launches/launch_routes.hpp"

#include <optional>
#include <utility>

#include "src/api/launches/launch_gate.hpp"
#include "src/async/oneshot.hpp"
#include "src/http/body_decoding.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {

boost::asio::awaitable<Response> post_launch(AppState state, LaunchBody body) {
    const auto id = core::parse_u128(body.capability_id);
    if (!id) co_return world_error_reply(400, "bad id");
    const core::CapabilityId capability(*id);

    {
        // The snapshot lives only inside this block, so it is released before waiting on the
        // actor.
        const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
        if (!snapshot) co_return world_error_reply(503, "stopped");
        if (!launch_allowed(*state.catalog_db, snapshot->world, capability, body.scheme,
                            core::Timestamp::now())) {
            co_return world_error_reply(403, "策略未允许打开");
        }
    }

    // The sender half travels inside the message, and the actor answers through it.
    auto [reply_tx, reply_rx] = make_oneshot<std::optional<LaunchReply>>();
    if (!state.world_tx.send(WorldMessage{
            WorldMessage::RecordLaunch{capability, std::move(body.scheme), std::move(reply_tx)}})) {
        co_return world_error_reply(503, "stopped");
    }
    const auto reply = co_await reply_rx.recv();
    // An empty outer optional and an actor reply holding no endpoint (empty inner optional) both
    // answer 404.
    if (!reply || !*reply) co_return world_error_reply(404, "no endpoint");
    JsonValue answer = JsonValue::object();
    answer["scheme"] = (*reply)->scheme;
    answer["url"] = (*reply)->url;
    co_return json_reply(200, answer);
}

void add_launch_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"POST", "/api/launches"}] = {
        [state](Request& request) -> boost::asio::awaitable<Response> {
            auto body = decode_json_body<LaunchBody>(request, read_launch_body);
            // A body that fails decoding is answered at once, without starting the coroutine.
            if (!body) return answer_now(std::move(body.error()));
            return post_launch(state, std::move(*body));
        },
        true, std::nullopt};
}

}  // namespace karvo
