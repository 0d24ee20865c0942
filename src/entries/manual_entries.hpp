#pragma once

// Manual entries: create, edit and delete through the world actor, and their routes.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "core/base/ids.hpp"
#include "core/json/json_text.hpp"
#include "src/actor/world_messages.hpp"
#include "src/entries/entry_input.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

using EntrySaved = ManualEntryOutcome;

// {"capability_id", "observation_id", "revision"}; an absent id is null.
JsonValue entry_saved_json(const EntrySaved& saved);

// Sends the operation to the world actor; its refusal, a lost actor or a failed save become
// the matching refusal.
boost::asio::awaitable<std::expected<EntrySaved, Reject>> send_entry_op(AppState state,
                                                                        ManualEntryOp op);

// A new entry: its pin, its host, the world's acceptance; then the group of a new host found
// behind a router and the icon refresh, neither awaited by the answer.
boost::asio::awaitable<std::expected<EntrySaved, Reject>> create_manual_entry(AppState state,
                                                                              EntryInput input);

// Replaces the entry whose current observation is `id_text`, keeping its pin.
boost::asio::awaitable<std::expected<EntrySaved, Reject>> edit_manual_entry(AppState state,
                                                                            std::string id_text,
                                                                            std::string body);

// Withdraws the entry's observation; its pin retires afterwards on the blocking pool. The
// answer waits for the save unless `saving` says otherwise.
boost::asio::awaitable<std::expected<EntrySaved, Reject>> remove_manual_entry(
    AppState state, core::ObservationId id,
    ManualEntryOp::Saving saving = ManualEntryOp::Saving::Awaited);

// The route handlers: the answer is entry_saved_json with 200, or the refusal.
boost::asio::awaitable<Response> post_manual_entry(AppState state, std::string body);
boost::asio::awaitable<Response> put_manual_entry(AppState state, std::string id, std::string body);
boost::asio::awaitable<Response> delete_manual_entry(AppState state, std::string id);

// POST /api/manual-entries, PUT and DELETE /api/manual-entries/{id}.
void add_manual_entry_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
