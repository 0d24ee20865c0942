#pragma once

#include "core/world/records.hpp"
#include "src/http/json_text.hpp"

namespace karvo {

// The entity as the browser reads it.
JsonValue entity_json(const core::Entity& entity);

}  // namespace karvo
