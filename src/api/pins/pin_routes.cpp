/*
 * Registers the GET and PUT handlers of the start-page pin board on one path. Both handlers wait
 * for the current world snapshot before touching the board. PUT checks the body first, so a
 * malformed save is refused without waiting for a snapshot.
 */
#include "src/api/pins/pin_routes.hpp"

#include <optional>
#include <string>

#include "src/actor/world_snapshot_access.hpp"
#include "src/api/pins/pin_board_save.hpp"
#include "src/api/pins/pin_board_view.hpp"
#include "src/http/json_reply.hpp"
#include "src/startpage/pin_store.hpp"

namespace karvo {
namespace {

constexpr std::string_view kPinsPath = "/api/projections/start-page/pins";

boost::asio::awaitable<Response> get_pins(AppState state) {
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    auto board = get_launchpad(state, snapshot->world);
    // A database failure becomes the launchpad's internal error answer, carrying the failure text.
    if (!board) co_return launchpad_internal_error(board.error());
    co_return json_reply(200, *board);
}

boost::asio::awaitable<Response> put_pins(AppState state, std::string body) {
    auto input = check_pin_save(body);
    // The refusal built by check_pin_save is sent as it stands.
    if (!input) co_return std::move(input.error());
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    co_return save_pin_board(state, snapshot->world, *input);
}

}  // namespace

void add_pin_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"GET", std::string(kPinsPath)}] = {[state](Request&) { return get_pins(state); },
                                                 false, std::nullopt};
    // The request body is copied into the coroutine's parameter, so the coroutine does not depend
    // on the Request after the handler returns.
    handlers[{"PUT", std::string(kPinsPath)}] = {
        [state](Request& request) { return put_pins(state, request.body); }, true, std::nullopt};
}

}  // namespace karvo
