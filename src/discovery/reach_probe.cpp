/*
 * Probes one endpoint and records how it answered. probe_outcome picks the probe from the job's
 * method: a URL goes through fetch_page, and a catalog kind becomes a plain connect, a HEAD
 * request over TCP or TLS, or a banner check. Every network step is bounded by kStep through
 * with_timeout, and failures come back as outcomes. probe_target then records the outcome under
 * the store's lock, asks for a save, and sends a Refresh to the world only when the reachability
 * differs from the one recorded before.
 */
#include "src/discovery/reach_probe.hpp"

#include <openssl/ssl.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/fetch.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/fetch/resolver.hpp"
#include "src/fetch/tls_config.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The bound of each step: resolve plus connect, a write, a read, a handshake.
constexpr auto kStep = 800ms;

ProbeOutcome unreachable(std::string error) {
    return {core::Reachability::Unreachable, std::move(error)};
}

std::string_view strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Resolves (a literal is its own address) and connects, all within one step.
asio::awaitable<std::optional<tcp::socket>> open_connection(const FetchContext& ctx,
                                                            std::string host, std::uint16_t port) {
    auto connect = [&]() -> asio::awaitable<std::optional<tcp::socket>> {
        // Brackets come off first, so "[fe80::1]" parses as a literal and skips the resolver.
        std::optional<core::IpAddr> address = core::parse_ip_addr(strip_brackets(host));
        if (!address) {
            // Without a resolver a name cannot be reached; with one, only the first address found
            // is tried.
            if (!ctx.resolver) co_return std::nullopt;
            auto found = co_await ctx.resolver->resolve(host, port);
            if (!found || found->empty()) co_return std::nullopt;
            address = found->front();
        }
        auto socket =
            co_await connect_with_timeout(kStep, tcp::endpoint(to_asio_address(*address), port));
        if (!socket) co_return std::nullopt;
        co_return std::move(*socket);
    };
    // This outer bound covers resolving and connecting together, so a slow resolver eats into the
    // connect's time.
    auto got = co_await with_timeout(connect(), kStep);
    if (!got) co_return std::nullopt;
    co_return std::move(*got);
}

bool is_dns_name(std::string_view host) {
    // Only ASCII letters, digits, '-', '.' and '_', at most 253 characters; it decides whether a
    // host may go out as a TLS server name.
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

template <class Stream>
asio::awaitable<std::optional<std::string>> read_once(Stream& stream, std::size_t limit) {
    // One read_some of at most `limit` bytes, which must not exceed the buffer's 128; a timeout
    // gives none, an error with no bytes gives an empty string.
    std::array<char, 128> buffer{};
    auto read = [&]() -> asio::awaitable<std::string> {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(buffer.data(), limit),
                                                       asio::as_tuple(asio::use_awaitable));
        if (ec && n == 0) co_return std::string{};
        co_return std::string(buffer.data(), n);
    };
    co_return co_await with_timeout(read(), kStep);
}

ProbeOutcome judge(std::string_view bytes, bool tls) {
    const auto status = http_answer_status(bytes);
    // Without an HTTP answer a finished handshake still proves the service.
    if (!status) return tls ? ProbeOutcome{} : unreachable("protocol");
    // Any status of 500 and up is Degraded; lower ones, 404 included, give the default outcome,
    // since the server answered.
    if (*status >= 500) return {core::Reachability::Degraded, {}};
    return {};
}

asio::awaitable<ProbeOutcome> probe_banner(const FetchContext& ctx, const ProbeJob& job,
                                           std::string_view greeting) {
    auto socket = co_await open_connection(ctx, job.host, job.port);
    if (!socket) co_return unreachable("unreachable");
    const auto bytes = co_await read_once(*socket, 64);
    // Example: a banner "SSH-2.0-x" passes for greeting "SSH-"; fewer than 4 bytes, a timeout or
    // another prefix counts as unreachable.
    if (!bytes || bytes->size() < 4 || !bytes->starts_with(greeting))
        co_return unreachable("unreachable");
    co_return ProbeOutcome{};
}

asio::awaitable<ProbeOutcome> probe_url(const FetchContext& ctx, std::string url) {
    const FetchResult result = co_await fetch_page(ctx, std::move(url));
    // The error text is fetch's own code for the failure.
    if (!result) co_return unreachable(std::string(fetch_error_code(result.error())));
    if (result->status >= 500) co_return ProbeOutcome{core::Reachability::Degraded, {}};
    co_return ProbeOutcome{};
}

}  // namespace

std::optional<ProbeKind> probe_kind_from_text(std::string_view text) {
    if (text == "none" || text.empty()) return std::nullopt;
    if (text == "http") return ProbeKind::Http;
    if (text == "tls") return ProbeKind::Tls;
    if (text == "ssh") return ProbeKind::Ssh;
    if (text == "rfb") return ProbeKind::Rfb;
    // Any other text, an unknown name included, falls back to a bare TCP connect.
    return ProbeKind::Tcp;
}

std::optional<std::uint16_t> http_answer_status(std::string_view bytes) {
    if (!core::is_valid_utf8(bytes) || bytes.size() < 5 || !bytes.starts_with("HTTP/"))
        return std::nullopt;
    std::size_t i = 0;
    const auto is_space = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (i < bytes.size() && !is_space(bytes[i])) ++i;
    while (i < bytes.size() && is_space(bytes[i])) ++i;
    std::size_t end = i;
    while (end < bytes.size() && !is_space(bytes[end])) ++end;
    std::string_view word = bytes.substr(i, end - i);
    // Example: "HTTP/1.1 200 OK" gives 200, "HTTP/1.0 +503" gives 503, while "HTTP/1.1 99999" and
    // "HTTP/1.1 OK" give none.
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty() || word.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

asio::awaitable<ProbeOutcome> probe_tls_http(const FetchContext& ctx, std::string host,
                                             std::uint16_t port, bool tls) {
    auto socket = co_await open_connection(ctx, host, port);
    if (!socket) co_return unreachable("unreachable");
    const std::string request =
        "HEAD / HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    if (!tls) {
        auto write = [&]() -> asio::awaitable<bool> {
            auto [ec, n] = co_await asio::async_write(*socket, asio::buffer(request),
                                                      asio::as_tuple(asio::use_awaitable));
            (void)n;
            co_return !ec;
        };
        const auto written = co_await with_timeout(write(), kStep);
        // Without TLS a failed or timed-out write counts as unreachable; the answer, or its
        // absence, is then judged as plain HTTP.
        if (!written || !*written) co_return unreachable("unreachable");
        const auto bytes = co_await read_once(*socket, 128);
        co_return judge(bytes.value_or(""), false);
    }
    const std::string_view name = strip_brackets(host);
    const bool literal = core::parse_ip_addr(name).has_value();
    // A name that is neither a literal nor a DNS name ends before any handshake, as error "tls".
    if (!literal && !is_dns_name(name)) co_return unreachable("tls");
    asio::ssl::stream<tcp::socket> stream(std::move(*socket), tls_client_config_insecure());
    // A server name is sent only for names; an IP literal goes without one.
    if (!literal) SSL_set_tlsext_host_name(stream.native_handle(), std::string(name).c_str());
    auto handshake = [&]() -> asio::awaitable<bool> {
        auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::client,
                                                    asio::as_tuple(asio::use_awaitable));
        co_return !ec;
    };
    const auto shaken = co_await with_timeout(handshake(), kStep);
    if (!shaken || !*shaken) co_return unreachable("tls");
    auto write = [&]() -> asio::awaitable<bool> {
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(request),
                                                  asio::as_tuple(asio::use_awaitable));
        (void)n;
        co_return !ec;
    };
    (void)co_await with_timeout(write(), kStep);
    const auto bytes = co_await read_once(stream, 128);
    co_return judge(bytes.value_or(""), true);
}

asio::awaitable<ProbeOutcome> probe_outcome(const ProbeJob& job, const FetchContext& ctx) {
    if (const auto* url = std::get_if<probe_method::Url>(&job.method))
        co_return co_await probe_url(ctx, url->url);
    // The switch covers each ProbeKind; the final return only meets a value outside them.
    switch (std::get<probe_method::Kind>(job.method).kind) {
        case ProbeKind::Tcp: {
            auto socket = co_await open_connection(ctx, job.host, job.port);
            co_return socket ? ProbeOutcome{} : unreachable("unreachable");
        }
        case ProbeKind::Http:
            co_return co_await probe_tls_http(ctx, job.host, job.port, false);
        case ProbeKind::Tls:
            co_return co_await probe_tls_http(ctx, job.host, job.port, true);
        case ProbeKind::Ssh:
            co_return co_await probe_banner(ctx, job, "SSH-");
        case ProbeKind::Rfb:
            co_return co_await probe_banner(ctx, job, "RFB ");
    }
    co_return unreachable("unreachable");
}

asio::awaitable<void> probe_target(ProbeJob job, ChannelSender<WorldMessage> world_tx,
                                   std::shared_ptr<ReachStore> reach_store,
                                   FetchContext fetch_ctx) {
    const ProbeOutcome outcome = co_await probe_outcome(job, fetch_ctx);
    const core::Timestamp now = core::Timestamp::now();
    core::Reachability previous;
    {
        std::scoped_lock lock(reach_store->lock);
        // record_outcome hands back the reachability stored before this outcome, compared below.
        previous = reach_store->record_outcome(job.key, job.target, outcome, now);
    }
    reach_store->save_soon();
    // A Refresh is sent only on a change, so steady probes stay quiet toward the world.
    if (previous != outcome.reachability) world_tx.send(WorldMessage{WorldMessage::Refresh{}});
}

}  // namespace karvo
