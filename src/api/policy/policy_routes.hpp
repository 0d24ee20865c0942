#pragma once

#include <string_view>

#include "core/json/reader.hpp"
#include "src/api/policy/put_policies.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The body of PUT /api/policies: "service_type", "policy" (one of the three words) and an
// optional "entity_id" (a string or null); other keys are skipped.
core::json::Status read_policy_body_into(core::json::Reader& r, PolicyBody& out);
core::json::Result<PolicyBody> read_policy_body(std::string_view body);

// Binds PUT /api/policies.
void add_policy_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
