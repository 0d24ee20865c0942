/*
 * Serves the entity list and single-entity routes from the current world snapshot. The list is
 * streamed through a CompactWriter and cached per snapshot through a CachedAnswer. A single entity
 * is built as a JsonValue tree so that "capability_ids" can be added to it. Both handlers capture
 * the shared snapshot slot. The id in the path is parsed before the snapshot is awaited.
 */
#include "src/api/views/entity_routes.hpp"

#include <memory>
#include <optional>
#include <string>

#include "src/api/views/cached_answer.hpp"
#include "src/api/views/entity_view.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {

Response get_entities(const core::World& world) {
    core::json::CompactWriter out;
    // 320 bytes per entity plus 4096 spare is only a size hint for the buffer, not a limit. It
    // counts inactive entities too.
    out.reserve(world.entities.size() * 320 + 4096);  // about 0.25 KB per entity
    out.begin_object().key("entities").begin_array();
    for (const auto& [id, entity] : world.entities) {
        // Inactive entities are left out of the list entirely.
        if (entity.is_active()) write_entity(out, entity);
    }
    out.end_array().key("revision").uint(world.revision).end_object();
    return json_text_reply(200, std::move(out).text());
}

// Text that parse_u128 refuses gives nullopt, and the caller answers 400.
std::optional<core::EntityId> parse_entity_path_id(std::string_view id_text) {
    const auto id = core::parse_u128(id_text);
    if (!id) return std::nullopt;
    return core::EntityId{*id};
}

Response bad_id_reply() {
    return world_error_reply(400, "bad id");
}

Response get_entity(const core::World& world, core::EntityId id) {
    const core::Entity* entity = world.entity(id);
    if (!entity) return world_error_reply(404, "unknown entity");
    JsonValue body = entity_json(*entity);
    JsonValue capability_ids = JsonValue::array();
    // Scans every capability in the world, so the cost grows with the total capability count. The
    // ids follow the map's iteration order.
    for (const auto& [capability_id, capability] : world.capabilities) {
        if (capability.entity_id == entity->id)
            capability_ids.push_back(core::id_text(capability_id));
    }
    body["capability_ids"] = std::move(capability_ids);
    return json_reply(200, body);
}

namespace {

// The list reads the world only: kept per published snapshot.
boost::asio::awaitable<Response> run_get_entities(std::shared_ptr<WorldSnapshotSlot> slot,
                                                  std::shared_ptr<CachedAnswer> answer) {
    auto snapshot = co_await current_world_snapshot(*slot);
    const core::World& world = snapshot->world;
    AnswerInputs inputs{std::move(snapshot), {}, {}, 0};
    // `world` was taken before the snapshot moved into the inputs. The lambda keeps only the body
    // of get_entities' reply.
    auto body = cached_body(*answer, std::move(inputs), core::Timestamp::now(),
                            [&]() -> std::expected<std::string, std::string> {
                                return std::move(get_entities(world).body);
                            });
    co_return shared_json_reply(200, std::move(*body));
}

boost::asio::awaitable<Response> run_get_entity(std::shared_ptr<WorldSnapshotSlot> slot,
                                                std::string id_text) {
    const auto id = parse_entity_path_id(id_text);
    if (!id) co_return bad_id_reply();
    const auto snapshot = co_await current_world_snapshot(*slot);
    co_return get_entity(snapshot->world, *id);
}

}  // namespace

void add_entity_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/entities"}] = {
        [slot = state.snapshot_slot, answer = std::make_shared<CachedAnswer>()](Request&) {
            return run_get_entities(slot, answer);
        },
        false, std::nullopt};
    handlers[{"GET", "/api/entities/{id}"}] = {
        [slot = state.snapshot_slot](Request& request) {
            // A missing id parameter becomes empty text, which the parser refuses, giving 400.
            return run_get_entity(slot, std::string(request.param("id").value_or("")));
        },
        false, std::nullopt};
}

}  // namespace karvo
