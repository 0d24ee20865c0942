#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/fetch_types.hpp"
#include "src/fetch/http_head.hpp"

namespace karvo {

// What one request on one connection gave, before TLS and redirect details are added.
struct ExchangeResponse {
    std::uint16_t status = 0;
    std::optional<std::string> location;  // the first location header, for any status
    std::optional<std::string> server;
    std::optional<std::string> title;
    std::vector<IconLink> icon_links;
    std::string body;
};

// Every single read, and the whole request write, is limited to this.
inline constexpr std::chrono::seconds kIoLimit{3};

// Whether the answer's content is wanted at all: never with a coding other than identity, nor
// for 204, 304 and 3xx; otherwise by the kind's content-type rule.
bool content_accepted(AcceptKind kind, std::uint16_t status, const HeaderList& headers);

// Turns a head and the body bytes read after it into the kind's result. `truncated` says that
// reading stopped at the read limit.
std::expected<ExchangeResponse, FetchError> finish_exchange(AcceptKind kind,
                                                            const ResponseHead& head, bool accepted,
                                                            std::string raw_body, bool truncated);

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Writes the request, reads the answer head within its limits and as much body as the kind
// allows. Body reads that wait 3 s, fail or end only end the body.
boost::asio::awaitable<std::expected<ExchangeResponse, FetchError>> fetch_exchange(
    boost::asio::ip::tcp::socket& stream, const core::Url& url, std::string extra_headers,
    AcceptKind kind);
boost::asio::awaitable<std::expected<ExchangeResponse, FetchError>> fetch_exchange(
    TlsStream& stream, const core::Url& url, std::string extra_headers, AcceptKind kind);

}  // namespace karvo
