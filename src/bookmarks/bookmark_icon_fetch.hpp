#pragma once

// A bookmark's site icon: found on its page, else at the favicon of a nearby parent domain,
// stored in the icon store and assigned to the bookmark unless the user uploaded one.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/bookmarks/bookmark.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/icons/favicon_discovery.hpp"
#include "src/icons/icon_refresh.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The parent domains worth asking for a favicon, nearest first: the host without its first
// label when that leaves two or more labels, and without its first two when that does too.
// None for an address host.
std::vector<std::string> parent_domain_hosts(std::string_view page_url);

// "{scheme}://{parent}/favicon.ico" of each parent domain, fetched like the page itself; the
// first one that is an image of at most 256 KiB.
boost::asio::awaitable<std::optional<FoundIcon>> fetch_parent_domain_favicon(FetchContext ctx,
                                                                             std::string page_url);

// Finds, stores and assigns the bookmark's icon. The errors read like those of a capability's
// icon refresh: no bookmark is NoCapability, an address that is no web page NoWebEndpoint.
// Success is {"assigned", "hash", "kept_upload", "origin", "source_url"}.
boost::asio::awaitable<std::expected<JsonValue, IconRefreshError>> fetch_bookmark_icon(
    AppState state, std::string id);

// Runs the fetch in the background for an http or https bookmark; nothing for any other.
// Only store failures are reported, as one "favicon: " line on standard error.
void start_bookmark_icon_fetch(const boost::asio::any_io_executor& executor, const AppState& state,
                               const Bookmark& bookmark);

// Gives an icon already in the icon store to the bookmark, keeping an uploaded one. False when
// the store holds no icon with that hash (or cannot tell).
bool assign_bookmark_icon(LockedConnection& icons_db, std::string_view bookmark_id,
                          std::string_view hash);

}  // namespace karvo
