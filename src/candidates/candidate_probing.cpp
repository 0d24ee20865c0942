#include "src/candidates/candidate_probing.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "core/codecs/candidate_settings.hpp"

namespace karvo {
namespace {

// The stored settings document, or nothing when the row cannot be had as text.
std::optional<std::string> stored_settings_text(core::sqlite::Connection& connection) {
    auto stmt = connection.prepare("SELECT value FROM candidate_settings WHERE key = 'settings'");
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto text = stmt->text(0);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

bool candidate_probing_off(const AppState& state) {
    if (!state.candidates_state) return true;
    std::optional<std::string> text;
    {
        std::scoped_lock lock(state.candidates_state->lock);
        text = stored_settings_text(state.candidates_state->connection);
    }
    if (!text) return true;
    auto settings = core::deserialize_candidate_settings(*text);
    return !settings || !settings->enabled;
}

}  // namespace karvo
