#pragma once

#include "core/catalog/service_policy_value.hpp"
#include "core/json/reader.hpp"

namespace karvo::core {

// The policy word of a request: exactly "allow", "ask" or "deny" as a JSON string.
json::Status read_policy_word(json::Reader& r, ServicePolicy& out);

}  // namespace karvo::core
