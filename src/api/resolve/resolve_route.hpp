#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// What GET /api/resolve reads of its request.
struct ResolveInput {
    std::string q;  // as received: percent-decoded, not trimmed
    std::optional<std::string> accept_language;
};

// "q" missing or repeated: the framework's plain-text 400; blank: 400 {"error":"empty query"}.
std::expected<ResolveInput, Response> read_resolve_input(const Request& request);

// Ranks the capabilities against the query with this request's locale words and the user's
// names, and answers 200 {"hits", "query", "revision"}.
boost::asio::awaitable<Response> resolve_query(AppState state, ResolveInput input);

// Binds GET /api/resolve.
void add_resolve_routes(HandlerMap& handlers, const AppState& state);

}  // namespace karvo
