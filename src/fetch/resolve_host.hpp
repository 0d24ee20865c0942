#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <expected>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/url/url.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/fetch/fetch_error.hpp"

namespace karvo {

// The addresses of a URL's host, all of one class (Lan or Public, never Blocked).
struct ResolvedHost {
    AddressClass address_class = AddressClass::Lan;
    std::vector<core::IpAddr> addresses;  // never empty, in resolver order
};

// How long a name lookup may take.
inline constexpr std::chrono::seconds kLookupLimit{2};

// The class of every address in the list, or BlockedAddress when one is blocked or the list
// mixes classes; Unreachable for an empty list.
std::expected<AddressClass, FetchError> common_address_class(
    const FetchContext& ctx, const std::vector<core::IpAddr>& addresses);

// Resolves the host of an http or https URL: a literal is its own address, a domain goes to
// the context's resolver (at most 2 s). Errors: BadUrl (no host or no default port),
// Timeout, Unreachable (lookup failed or empty), BlockedAddress.
boost::asio::awaitable<std::expected<ResolvedHost, FetchError>> resolve_host(
    const FetchContext& ctx, const core::Url& url);

// Opens a TCP connection (close-on-exec) within `limit`: Timeout, Refused when the peer resets,
// Unreachable for every other failure.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, FetchError>>
connect_with_timeout(std::chrono::steady_clock::duration limit,
                     boost::asio::ip::tcp::endpoint peer);

}  // namespace karvo
