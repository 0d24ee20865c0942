#pragma once

// POST /api/inspect: a look at a manual-entry address before it is saved. Nothing is stored
// and nothing goes to the world.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/json/reader.hpp"
#include "src/entries/entry_host.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

struct InspectInput {
    std::string url;
};
core::json::Status read_inspect_input(core::json::Reader& reader, InspectInput& out);

// The limiter first; then the entry rules (an address that only a bookmark takes is answered
// with the reason), the verdict, one contact with the service and, on the LAN, the device the
// automatic host choice would find.
boost::asio::awaitable<Response> inspect_address(AppState state, EntryHostDeps deps,
                                                 std::string text);

void add_inspect_route(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
