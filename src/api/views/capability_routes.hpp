#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "core/world/world.hpp"
#include "src/api/views/cached_answer.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// 200 {"capabilities": capabilities_json, "revision": the world's revision}.
Response get_capabilities(const AppState& state, const core::World& world);
// That body at a given time and with given routes.
std::string capabilities_body(const AppState& state, const core::World& world,
                              const core::Timestamp& now, std::vector<core::RouteRow> routes);

// That body kept in `answer` while its inputs and window hold (see AnswerInputs), else built
// and kept.
AnswerCache::Body cached_capabilities_body(CachedAnswer& answer, const AppState& state,
                                           std::shared_ptr<const WorldSnapshot> snapshot,
                                           const core::Timestamp& now,
                                           std::vector<core::RouteRow> routes);

// Binds GET /api/capabilities, whose answer is built once per change of its inputs.
void add_capability_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
