#pragma once

#include <optional>
#include <string_view>

#include "core/world/world.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// 200 {"entities": the entities neither forgotten nor absorbed, in id order, "revision"}.
Response get_entities(const core::World& world);

// The entity under the id text ("+" allowed, digits only, below 2^128), whatever its state,
// with "capability_ids"; 400 {"error":"bad id"} or 404 {"error":"unknown entity"}. The id is
// read before the snapshot is awaited, so a bad one is refused at once.
std::optional<core::EntityId> parse_entity_path_id(std::string_view id_text);
Response bad_id_reply();
Response get_entity(const core::World& world, core::EntityId id);

// Binds GET /api/entities and GET /api/entities/{id}.
void add_entity_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
