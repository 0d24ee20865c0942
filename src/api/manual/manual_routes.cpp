/*
 * Handles manual observations. Posting builds facts from the body and sends an Observe command to
 * the world actor, then finds the stored observation in a fresh snapshot by the fingerprint of
 * those facts. Retracting sends a Decide command holding a Retract. Both turn the actor's error
 * variants into replies: a failed save gives 500, an unknown observation gives 404 on retract, and
 * any other failure gives 503.
 */
#include "src/api/manual/manual_routes.hpp"

#include <utility>
#include <variant>

#include "core/observe/fingerprint.hpp"
#include "src/actor/world_requests.hpp"
#include "src/entries/manual_observation.hpp"
#include "src/http/body_decoding.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {
namespace {

Response stopped_reply() {
    return world_error_reply(503, "stopped");
}

// The change was made but could not be saved: it is not reported as done.
Response save_failed_reply(const SaveFailed& failed) {
    return world_error_reply(500, "save world: " + failed.text);
}

}  // namespace

std::optional<core::ObservationId> find_manual_observation(const core::World& world,
                                                           std::string_view fingerprint,
                                                           const core::Timestamp& now) {
    for (const auto& [id, observation] : world.observations) {
        // The source and liveness tests come first, so only live manual observations pay for
        // fingerprinting; the first match wins.
        if (observation.source != kManualSource || !observation.is_live(now)) continue;
        if (core::observation_fingerprint(observation.payload) == fingerprint) return id;
    }
    return std::nullopt;
}

boost::asio::awaitable<Response> post_manual_observation(AppState state, ManualInput body) {
    auto facts = manual_attributes(body);
    if (!facts) co_return world_error_reply(400, facts.error());
    // Taken before the facts are moved into the command, because it is needed again to find the
    // stored observation.
    const std::string fingerprint = core::observation_fingerprint(*facts);
    // Built before the wait: g++ 12 mishandles aggregate temporaries inside co_await.
    core::WorldCommand command =
        core::Observe{manual_observation(std::move(*facts), core::Timestamp::now())};
    auto applied = co_await send_world_command(state.world_tx, std::move(command));
    // Only SaveFailed is told apart here; every other error from the actor counts as stopped.
    if (!applied) {
        if (const auto* failed = std::get_if<SaveFailed>(&applied.error())) {
            co_return save_failed_reply(*failed);
        }
        co_return stopped_reply();
    }

    // Read after the command has been applied; observation_id is null when no live manual
    // observation with this fingerprint is in this snapshot.
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    if (!snapshot) co_return stopped_reply();
    const auto found =
        find_manual_observation(snapshot->world, fingerprint, core::Timestamp::now());
    JsonValue answer = JsonValue::object();
    answer["observation_id"] = found ? JsonValue(core::id_text(*found)) : JsonValue(nullptr);
    // The revision comes from the snapshot read here, not from the command's result.
    answer["revision"] = snapshot->world.revision;
    co_return json_reply(200, answer);
}

boost::asio::awaitable<Response> retract_observation(AppState state, std::string id) {
    const auto value = core::parse_u128(id);
    // Text that parse_u128 rejects answers 400 before the actor is contacted.
    if (!value) co_return world_error_reply(400, "bad id");
    core::WorldCommand command = core::Decide{
        core::Decision{core::Timestamp::now(), core::Retract{core::ObservationId(*value)}}};
    auto applied = co_await send_world_command(state.world_tx, std::move(command));
    if (!applied) {
        if (std::holds_alternative<UnknownObservation>(applied.error())) {
            co_return world_error_reply(404, "unknown observation");
        }
        if (const auto* failed = std::get_if<SaveFailed>(&applied.error())) {
            co_return save_failed_reply(*failed);
        }
        co_return stopped_reply();
    }
    JsonValue answer = JsonValue::object();
    // The applied result is the world revision reported back.
    answer["revision"] = *applied;
    co_return json_reply(200, answer);
}

void add_manual_observation_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"POST", "/api/observations/manual"}] = {
        [state](Request& request) -> boost::asio::awaitable<Response> {
            auto body = decode_json_body<ManualInput>(request, read_manual_input);
            if (!body) return answer_now(std::move(body.error()));
            return post_manual_observation(state, std::move(*body));
        },
        true, std::nullopt};
    handlers[{"POST", "/api/observations/{id}/retract"}] = {
        [state](Request& request) {
            // A missing id parameter becomes empty text, which retract_observation then checks.
            return retract_observation(state, std::string(request.param("id").value_or("")));
        },
        false, std::nullopt};
}

}  // namespace karvo
