/*
 * Fetches a URL for the rest of the program: checks it, resolves the host, connects to one of its
 * addresses, runs each request through fetch_url and follows a bounded number of redirects. The
 * public entry points differ only in the accept kind, connect timeout, redirect rule and overall
 * deadline they pass on; the whole redirect chain runs inside with_timeout and through
 * on_own_strand. header_lines turns caller header pairs into the request's extra header lines.
 */
#include "src/fetch/fetch.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <optional>

#include "core/base/unicode.hpp"
#include "src/fetch/fetch_url.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Two redirects mean at most three requests per fetch.
constexpr int kMaxRedirects = 2;

// Prefers the first IPv4 address, otherwise takes the first address; needs a non-empty list.
const core::IpAddr& connect_address(const std::vector<core::IpAddr>& addresses) {
    for (const core::IpAddr& a : addresses) {
        if (a.is_v4()) return a;
    }
    return addresses.front();
}

asio::awaitable<FetchResult> fetch_within(const FetchContext& ctx, FetchOptions options,
                                          std::chrono::steady_clock::duration deadline) {
    // The deadline covers the whole chain: resolving, connecting, TLS and every redirect.
    asio::awaitable<FetchResult> fetch = fetch_following_redirects(ctx, std::move(options));
    std::optional<FetchResult> got = co_await with_timeout(std::move(fetch), deadline);
    if (!got) co_return std::unexpected(FetchError::Timeout);
    co_return std::move(*got);
}

asio::awaitable<FetchResult> with_deadline(const FetchContext& ctx, FetchOptions options,
                                           std::chrono::steady_clock::duration deadline) {
    asio::awaitable<FetchResult> fetch = fetch_within(ctx, std::move(options), deadline);
    co_return co_await on_own_strand(std::move(fetch));
}

FetchOptions options_for(std::string url, std::chrono::steady_clock::duration connect_timeout,
                         bool same_host_redirects, AcceptKind kind) {
    FetchOptions options;
    options.url = std::move(url);
    options.connect_timeout = connect_timeout;
    options.same_host_redirects = same_host_redirects;
    options.accept = kind;
    return options;
}

bool header_name_ok(std::string_view name) {
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::expected<core::Url, FetchError> check_fetch_url(std::string_view text) {
    auto parsed = core::parse_url(core::trim_white_space(text));
    if (!parsed) return std::unexpected(FetchError::BadUrl);
    const core::UrlRecord& r = parsed->record();
    if (r.scheme != "http" && r.scheme != "https") return std::unexpected(FetchError::BadUrl);
    // Credentials, any fragment (even an empty one, since only its presence is tested) and a
    // missing host all make the URL bad.
    if (!r.username.empty() || !r.password.empty() || r.fragment || !r.host) {
        return std::unexpected(FetchError::BadUrl);
    }
    return std::move(*parsed);
}

asio::awaitable<FetchResult> fetch_following_redirects(const FetchContext& ctx,
                                                       FetchOptions options) {
    std::expected<core::Url, FetchError> checked = check_fetch_url(options.url);
    if (!checked) co_return std::unexpected(checked.error());
    core::Url current = std::move(*checked);
    // The first hop's address class fixes the class every later hop must have.
    std::optional<AddressClass> previous;
    int redirects = 0;
    while (true) {
        std::expected<ResolvedHost, FetchError> resolved = co_await resolve_host(ctx, current);
        if (!resolved) co_return std::unexpected(resolved.error());
        // Example: a public page redirecting to a host that resolves to a LAN address ends with
        // BlockedAddress before any request to it.
        if (previous && *previous != resolved->address_class) {
            co_return std::unexpected(FetchError::BlockedAddress);
        }
        previous = resolved->address_class;
        const std::optional<std::uint16_t> port = current.port_or_default();
        // A URL without a usable port is bad.
        if (!port) co_return std::unexpected(FetchError::BadUrl);
        // The class was judged for the resolved set, but only this one address is connected to and
        // reported.
        const core::IpAddr address = connect_address(resolved->addresses);
        const asio::ip::tcp::endpoint peer(to_asio_address(address), *port);

        std::expected<HopResponse, FetchError> hop = co_await fetch_url(
            options.connect_timeout, peer, current, options.extra_headers, options.accept);
        if (!hop) co_return std::unexpected(hop.error());

        ExchangeResponse& answer = hop->exchange;
        // A redirect is followed only for a 3xx with a location while fewer than two have been
        // followed; otherwise the 3xx itself is the result.
        if (answer.status >= 300 && answer.status <= 399 && redirects < kMaxRedirects &&
            answer.location) {
            // A relative location is resolved against the current URL, then checked like the first
            // URL.
            auto target = core::parse_url(core::trim_white_space(*answer.location), &current);
            if (!target) co_return std::unexpected(FetchError::BadUrl);
            std::expected<core::Url, FetchError> next = check_fetch_url(target->href());
            if (!next) co_return std::unexpected(next.error());
            // When same-host redirects are asked for and the host text differs, the redirect
            // answer is returned as the result instead of an error.
            if (!options.same_host_redirects || next->hostname() == current.hostname()) {
                current = std::move(*next);
                ++redirects;
                continue;
            }
        }

        FetchResponse out;
        out.final_url = std::move(current);
        out.status = answer.status;
        out.title = std::move(answer.title);
        out.server = std::move(answer.server);
        out.icon_links = std::move(answer.icon_links);
        out.body = std::move(answer.body);
        out.tls = std::move(hop->tls);
        // The class and address reported are those of the last hop.
        out.address_class = resolved->address_class;
        out.peer_address = address;
        co_return out;
    }
}

asio::awaitable<FetchResult> fetch_page(const FetchContext& ctx, std::string url) {
    // Page and icon fetches follow redirects to any host; probe, text and archive fetches only to
    // the same host text.
    FetchOptions options = options_for(std::move(url), 2s, false, AcceptKind::Page);
    co_return co_await with_deadline(ctx, std::move(options), 6s);
}

asio::awaitable<FetchResult> fetch_icon_bytes(const FetchContext& ctx, std::string url) {
    FetchOptions options = options_for(std::move(url), 2s, false, AcceptKind::Image);
    co_return co_await with_deadline(ctx, std::move(options), 6s);
}

asio::awaitable<FetchResult> fetch_probe_page(const FetchContext& ctx, std::string url) {
    // Probes get a shorter 1.5 s connect timeout.
    FetchOptions options = options_for(std::move(url), 1500ms, true, AcceptKind::Probe);
    co_return co_await with_deadline(ctx, std::move(options), 6s);
}

asio::awaitable<FetchResult> fetch_text(const FetchContext& ctx, std::string url,
                                        std::vector<std::pair<std::string, std::string>> headers) {
    FetchOptions options = options_for(std::move(url), 2s, true, AcceptKind::Text);
    options.extra_headers = header_lines(headers);
    co_return co_await with_deadline(ctx, std::move(options), 6s);
}

asio::awaitable<FetchResult> fetch_archive(const FetchContext& ctx, std::string url) {
    FetchOptions options = options_for(std::move(url), 2s, true, AcceptKind::Archive);
    // Archives get 300 s overall, against 6 s for every other kind.
    co_return co_await with_deadline(ctx, std::move(options), 300s);
}

std::string header_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out;
    for (const auto& [name, value] : headers) {
        // Example: {"X-Key", "a"} gives "X-Key: a\r\n"; {"X Key", "a"} is dropped for its space,
        // as is any pair with an empty value.
        if (name.empty() || value.empty() || has_line_break(name) || has_line_break(value) ||
            !header_name_ok(name)) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    return out;
}

}  // namespace karvo
