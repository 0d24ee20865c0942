#pragma once

#include "src/http/json_text.hpp"

namespace karvo {

// The pending update offer {"version", "ignored", "phase", "error", "automatic"}, read under
// its process-wide lock; null when no update is pending. Cannot fail.
JsonValue update_offer_json();

}  // namespace karvo
