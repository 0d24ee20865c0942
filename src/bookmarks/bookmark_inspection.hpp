#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "src/http/http_message.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// POST /api/bookmarks/inspect: checks an address as a bookmark would take it, tells whether a
// bookmark already has it and, for web addresses only, fetches the page once and stores its
// icon so that a later save can name the icon's hash. Writes no bookmark.
boost::asio::awaitable<Response> inspect_bookmark(AppState state, std::string body);

}  // namespace karvo
