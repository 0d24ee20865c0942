#pragma once

#include "src/http/json_text.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The tips visible at the present moment, each {"id", "until"}, read under the tips lock.
// Cannot fail.
JsonValue visible_tips(const AppState& state);

}  // namespace karvo
