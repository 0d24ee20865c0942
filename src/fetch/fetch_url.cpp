/*
 * Runs one request hop against a resolved peer: plain TCP for http, TLS for https. For https,
 * fetch_tls first tries a handshake that verifies the certificate against the URL's host name or
 * address; if that fails for a certificate reason, it connects again with a configuration that
 * accepts any certificate and still returns the content, with a TlsReport holding the verdict. Any
 * other handshake failure or a timeout ends the hop with an error, and the request itself is left
 * to fetch_exchange.
 */
#include "src/fetch/fetch_url.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>
#include <variant>

#include "src/fetch/resolve_host.hpp"
#include "src/fetch/tls_config.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

// What the strict verifier saw: the first certificate error, if any.
struct VerifyOutcome {
    // Starts as X509_V_OK; only the first error seen is stored.
    long error = X509_V_OK;
};

// The server name of a URL's host: a DNS name for a domain, an address for a literal.
struct ServerName {
    std::string text;
    bool is_ip = false;
};

// Domains must pass is_valid_dns_name; IP literals yield their address text with an IPv6 literal's
// brackets removed, so "[::1]" becomes "::1"; any other host gives nothing, which fetch_tls
// reports as BadUrl.
std::optional<ServerName> server_name(const core::Url& url) {
    const auto& host = url.record().host;
    if (!host) return std::nullopt;
    if (const auto* domain = std::get_if<core::DomainHost>(&*host)) {
        if (!is_valid_dns_name(domain->name)) return std::nullopt;
        return ServerName{domain->name, false};
    }
    if (std::holds_alternative<core::Ipv4Address>(*host) ||
        std::holds_alternative<core::Ipv6Address>(*host)) {
        std::string text = url.hostname();
        if (text.starts_with('[')) text = text.substr(1, text.size() - 2);
        return ServerName{std::move(text), true};
    }
    return std::nullopt;
}

// Names the expected peer for the strict check, and SNI for DNS names only.
void expect_server(TlsStream& stream, const ServerName& name) {
    // An IP literal is set as the certificate address to check and gets no SNI; a DNS name is sent
    // as SNI and set as the expected host.
    SSL* native = stream.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    if (name.is_ip) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str());
    } else {
        SSL_set_tlsext_host_name(native, name.text.c_str());
        SSL_set1_host(native, name.text.c_str());
    }
}

asio::awaitable<boost::system::error_code> handshake(TlsStream& stream) {
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::client,
                                                asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

asio::awaitable<std::expected<HopResponse, FetchError>> fetch_tls(
    std::chrono::steady_clock::duration connect_timeout, tcp::endpoint peer, const core::Url& url,
    std::string extra_headers, AcceptKind kind) {
    std::expected<tcp::socket, FetchError> socket =
        co_await connect_with_timeout(connect_timeout, peer);
    if (!socket) co_return std::unexpected(socket.error());
    const std::optional<ServerName> name = server_name(url);
    if (!name) co_return std::unexpected(FetchError::BadUrl);

    std::string verdict;
    {
        // Shared with the verify callback, which the stream keeps, so the error it records can be
        // read after the handshake.
        auto outcome = std::make_shared<VerifyOutcome>();
        // The scope ends with the strict stream, so its connection is closed before the retry
        // connects again.
        TlsStream strict(std::move(*socket), tls_client_config_strict());
        expect_server(strict, *name);
        strict.set_verify_mode(ssl::verify_peer);
        strict.set_verify_callback([outcome](bool preverified, ssl::verify_context& vc) {
            X509_STORE_CTX* store = vc.native_handle();
            // Only the first failing certificate's error is kept; returning false fails the
            // handshake.
            if (!preverified) {
                if (outcome->error == X509_V_OK) outcome->error = X509_STORE_CTX_get_error(store);
                return false;
            }
            // A CA certificate presented as the server's own is not a server certificate.
            if (X509_STORE_CTX_get_error_depth(store) == 0) {
                X509* leaf = X509_STORE_CTX_get_current_cert(store);
                if (leaf != nullptr && (X509_get_extension_flags(leaf) & EXFLAG_CA) != 0) {
                    outcome->error = kCaUsedAsEndEntity;
                    // Setting the store's error as well makes the handshake fail with that reason.
                    X509_STORE_CTX_set_error(store, X509_V_ERR_INVALID_CA);
                    return false;
                }
            }
            return true;
        });
        asio::awaitable<boost::system::error_code> shake = handshake(strict);
        std::optional<boost::system::error_code> done =
            co_await with_timeout(std::move(shake), kHandshakeLimit);
        // A handshake that times out is never retried without verification.
        if (!done) co_return std::unexpected(FetchError::Timeout);
        if (!*done) {
            TlsReport report{true, std::nullopt, false, certificate_names(strict.native_handle())};
            std::expected<ExchangeResponse, FetchError> answer =
                co_await fetch_exchange(strict, url, std::move(extra_headers), kind);
            if (!answer) co_return std::unexpected(answer.error());
            co_return HopResponse{std::move(*answer), std::move(report)};
        }
        // A handshake that failed with no certificate error recorded is a plain Tls error and is
        // also not retried.
        if (outcome->error == X509_V_OK) co_return std::unexpected(FetchError::Tls);
        verdict = std::string(tls_verdict(outcome->error));
    }

    // The certificate failed: read the content again, accepting any certificate.
    std::expected<tcp::socket, FetchError> again =
        co_await connect_with_timeout(connect_timeout, peer);
    // The retry uses a fresh connection with the same connect timeout.
    if (!again) co_return std::unexpected(again.error());
    TlsStream insecure(std::move(*again), tls_client_config_insecure());
    // Only SNI is set here, for DNS names; no expected host or address is named.
    if (!name->is_ip) SSL_set_tlsext_host_name(insecure.native_handle(), name->text.c_str());
    asio::awaitable<boost::system::error_code> shake = handshake(insecure);
    std::optional<boost::system::error_code> done =
        co_await with_timeout(std::move(shake), kHandshakeLimit);
    if (!done) co_return std::unexpected(FetchError::Timeout);
    if (*done) co_return std::unexpected(FetchError::Tls);
    // The report joins the strict attempt's verdict with the names from the certificate seen on
    // this connection.
    TlsReport report{false, std::move(verdict), true, certificate_names(insecure.native_handle())};
    std::expected<ExchangeResponse, FetchError> answer =
        co_await fetch_exchange(insecure, url, std::move(extra_headers), kind);
    if (!answer) co_return std::unexpected(answer.error());
    co_return HopResponse{std::move(*answer), std::move(report)};
}

}  // namespace

// Plain http hops report no TLS, which keeps FetchResponse::tls present exactly for TLS hops.
asio::awaitable<std::expected<HopResponse, FetchError>> fetch_url(
    std::chrono::steady_clock::duration connect_timeout, tcp::endpoint peer, const core::Url& url,
    std::string extra_headers, AcceptKind kind) {
    if (url.scheme() == "https") {
        co_return co_await fetch_tls(connect_timeout, peer, url, std::move(extra_headers), kind);
    }
    std::expected<tcp::socket, FetchError> socket =
        co_await connect_with_timeout(connect_timeout, peer);
    if (!socket) co_return std::unexpected(socket.error());
    std::expected<ExchangeResponse, FetchError> answer =
        co_await fetch_exchange(*socket, url, std::move(extra_headers), kind);
    if (!answer) co_return std::unexpected(answer.error());
    co_return HopResponse{std::move(*answer), std::nullopt};
}

}  // namespace karvo
