#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url/url.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/fetch_types.hpp"

namespace karvo {

using FetchResult = std::expected<FetchResponse, FetchError>;

// The URL text trimmed and parsed: http or https, a host, no credentials, no fragment. Also
// applied to every redirect target.
std::expected<core::Url, FetchError> check_fetch_url(std::string_view text);

// Resolves, checks the address class, runs one request and follows at most two redirects that
// stay in the first hop's address class (and, when asked, on the same host text).
boost::asio::awaitable<FetchResult> fetch_following_redirects(const FetchContext& ctx,
                                                              FetchOptions options);

// The entry points; each runs under its overall deadline (6 s, 300 s for archives) and ends
// with Timeout when it passes. `ctx` must outlive the awaited call.
boost::asio::awaitable<FetchResult> fetch_page(const FetchContext& ctx, std::string url);
boost::asio::awaitable<FetchResult> fetch_icon_bytes(const FetchContext& ctx, std::string url);
boost::asio::awaitable<FetchResult> fetch_probe_page(const FetchContext& ctx, std::string url);
boost::asio::awaitable<FetchResult> fetch_text(
    const FetchContext& ctx, std::string url,
    std::vector<std::pair<std::string, std::string>> headers);
boost::asio::awaitable<FetchResult> fetch_archive(const FetchContext& ctx, std::string url);

// The header lines of fetch_text: a pair with an empty part, a CR or LF in either part, or a
// name with anything but ASCII letters, digits and '-' is dropped.
std::string header_lines(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace karvo
