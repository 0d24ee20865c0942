#pragma once

#include "src/stores/app_state.hpp"

namespace karvo {

// Whether candidate probing is switched off in the stored candidate settings. Takes the
// candidates lock only to read the row; settings that are missing or unreadable are the
// defaults, in which probing is off.
bool candidate_probing_off(const AppState& state);

}  // namespace karvo
