#pragma once

#include "src/candidates/candidate_routes.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// Accepting a candidate creates a manual entry whose host is found automatically; a refusal
// is answered as the manual-entry routes answer it.
EntryCreator candidate_entry_creator(const AppState& state);

}  // namespace karvo
