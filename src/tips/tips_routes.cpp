/*
 * Serves the tips endpoints: a GET that lists the visible tips, and a POST that records a
 * dismissal and then answers with the list as it now stands. Each route handler copies the
 * application state into a coroutine, which calls the plain functions. The dismissal saves
 * tips.json while it holds the tips lock.
 */
#include "src/tips/tips_routes.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"
#include "src/tips/visible_tips.hpp"

namespace karvo {
namespace {

Response tips_answer(const AppState& state) {
    JsonValue body = JsonValue::object();
    body["tips"] = visible_tips(state);
    return json_reply(200, body);
}

// Coroutines take their arguments by value, so nothing they use lives in the handler object.
boost::asio::awaitable<Response> run_tips_get(AppState state) {
    co_return get_tips(state);
}

boost::asio::awaitable<Response> run_dismiss(AppState state, std::string id) {
    co_return dismiss_tip(state, id);
}

}  // namespace

Response get_tips(const AppState& state) {
    return tips_answer(state);
}

Response dismiss_tip(const AppState& state, std::string_view id) {
    const auto table = tip_table();
    const bool known =
        std::any_of(table.begin(), table.end(), [&](const Tip& tip) { return tip.id == id; });
    // A missing tips state answers like an unknown id, with 404.
    if (!known || !state.tips_state) return world_error_reply(404, "unknown_tip");
    std::optional<std::string> failed;
    {
        std::scoped_lock lock(state.tips_state->lock);
        // emplace gives false for a repeated dismissal, so dismissing the same tip twice saves
        // nothing and still answers 200.
        if (state.tips_state->value.dismissed.emplace(id).second) {
            failed = save_tips_state(state.tips_state->value);
        }
    }
    // The lock is already released here, which matters because tips_answer goes through
    // visible_tips, and visible_tips takes the same lock again.
    if (failed) return world_error_reply(500, *failed);
    return tips_answer(state);
}

void add_tips_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", "/api/tips"}] = {[state](Request&) { return run_tips_get(state); }, false,
                                      std::nullopt};
    handlers[{"POST", "/api/tips/{id}/dismiss"}] = {
        [state](Request& request) {
            // A missing id parameter becomes the empty string, which matches no tip in the table
            // and so answers 404.
            return run_dismiss(state, std::string(request.param("id").value_or("")));
        },
        false, std::nullopt};
}

}  // namespace karvo
