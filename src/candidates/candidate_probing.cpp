/*
 * Reads the enabled flag from the stored candidate settings; when there is no candidates store at
 * all, probing counts as off.
 */
#include "src/candidates/candidate_probing.hpp"

#include <mutex>

#include "src/candidates/candidate_settings_store.hpp"
#include "src/candidates/candidates_state.hpp"

namespace karvo {

bool candidate_probing_off(const AppState& state) {
    if (!state.candidates_state) return true;
    std::scoped_lock lock(state.candidates_state->lock);
    return !load_candidate_settings(state.candidates_state->connection).enabled;
}

}  // namespace karvo
