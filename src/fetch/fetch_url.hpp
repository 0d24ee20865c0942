#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "core/url/url.hpp"
#include "src/fetch/exchange.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/tls_report.hpp"

namespace karvo {

// One hop: the exchange's answer and, for https, how TLS went.
struct HopResponse {
    ExchangeResponse exchange;
    std::optional<TlsReport> tls;
};

// Limit of each TLS handshake.
inline constexpr std::chrono::seconds kHandshakeLimit{3};

// One GET on one fresh connection to `peer`: plain TCP for "http"; for "https" a strict TLS
// handshake first and, when the certificate fails, a second connection read with any
// certificate accepted, the failure kept as the report's verdict.
boost::asio::awaitable<std::expected<HopResponse, FetchError>> fetch_url(
    std::chrono::steady_clock::duration connect_timeout, boost::asio::ip::tcp::endpoint peer,
    const core::Url& url, std::string extra_headers, AcceptKind kind);

}  // namespace karvo
