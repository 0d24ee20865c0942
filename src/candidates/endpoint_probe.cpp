#include "src/candidates/endpoint_probe.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/base/unicode.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo::candidate_probe {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kBannerBytes = 256;
constexpr std::size_t kBannerChars = 120;

tcp::endpoint endpoint_of(core::IpAddr address, std::uint16_t port) {
    return {to_asio_address(address), port};
}

asio::awaitable<std::pair<boost::system::error_code, std::size_t>> read_some(
    tcp::socket& socket, std::array<char, kBannerBytes>& buffer) {
    auto [ec, n] =
        co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    co_return std::pair{ec, n};
}

// The code point starting at text[i]; moves i past it. The text is valid UTF-8.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) length = text.size() - i;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    return cp;
}

Service greeting_service(std::string_view scheme, std::string_view bytes) {
    return Service{std::string(scheme), banner_server_text(bytes)};
}

}  // namespace

Treatment treatment_for_port(std::uint16_t port) {
    switch (port) {
        case 21:
        case 22:
        case 2222:
            return GreetingFirst{};
        case 445:
            return ConnectOnly{"smb"};
        case 548:
            return ConnectOnly{"afp"};
        case 2049:
            return ConnectOnly{"nfs"};
        case 3389:
            return ConnectOnly{"rdp"};
        default:
            break;
    }
    if (port >= 5900 && port <= 5909) return GreetingFirst{};
    return WebFirst{port == 443 || port == 8443};
}

std::optional<std::string_view> greeting_scheme(std::string_view bytes) {
    if (bytes.starts_with("SSH-")) return "ssh";
    if (bytes.starts_with("RFB ")) return "vnc";
    if (bytes.starts_with("220")) return "ftp";
    return std::nullopt;
}

std::optional<std::string> banner_server_text(std::string_view bytes) {
    const std::string text = core::to_valid_utf8(bytes);
    const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size() && count < kBannerChars;) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(line, i);
        if ((cp >= 32 && cp <= 126) || cp >= 160) {
            kept.append(line.substr(start, i - start));
            ++count;
        }
    }
    const std::string_view trimmed = core::trim_white_space(kept);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

asio::awaitable<std::expected<tcp::socket, FetchError>> connect_within(core::IpAddr address,
                                                                       std::uint16_t port) {
    co_return co_await connect_with_timeout(kProbeConnectLimit, endpoint_of(address, port));
}

asio::awaitable<std::expected<std::optional<std::string>, FetchError>> read_banner(
    core::IpAddr address, std::uint16_t port) {
    auto socket = co_await connect_within(address, port);
    if (!socket) co_return std::unexpected(socket.error());
    std::array<char, kBannerBytes> buffer{};
    auto got = co_await with_timeout(read_some(*socket, buffer), kProbeConnectLimit);
    if (!got || got->first || got->second == 0) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(std::string(buffer.data(), got->second));
}

asio::awaitable<std::expected<Page, FetchError>> probe_web_page(core::IpAddr address,
                                                                std::uint16_t port,
                                                                bool https_first,
                                                                FetchContext ctx) {
    const std::array<std::string_view, 2> schemes =
        https_first ? std::array<std::string_view, 2>{"https", "http"}
                    : std::array<std::string_view, 2>{"http", "https"};
    FetchError last = FetchError::Unreachable;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const std::string url =
            fmt::format("{}://{}:{}/", schemes[i], core::ip_text(address), port);
        FetchResult fetched = co_await fetch_probe_page(ctx, url);
        if (fetched) co_return Page{std::string(schemes[i]), std::move(*fetched)};
        last = fetched.error();
        if (last != FetchError::Tls && last != FetchError::Protocol) break;
    }
    co_return std::unexpected(last);
}

asio::awaitable<ProbeResult> probe_with(Treatment treatment, core::IpAddr address,
                                        std::uint16_t port, FetchContext ctx) {
    if (const auto* only = std::get_if<ConnectOnly>(&treatment)) {
        auto socket = co_await connect_within(address, port);
        if (!socket) co_return Failed{socket.error()};
        co_return Service{std::string(only->scheme), std::nullopt};
    }
    if (std::holds_alternative<GreetingFirst>(treatment)) {
        auto banner = co_await read_banner(address, port);
        if (!banner) co_return Failed{banner.error()};
        if (*banner) {
            if (const auto scheme = greeting_scheme(**banner)) {
                co_return greeting_service(*scheme, **banner);
            }
        }
        auto page = co_await probe_web_page(address, port, false, ctx);
        if (!page) co_return Failed{page.error()};
        co_return std::move(*page);
    }
    const bool https_first = std::get<WebFirst>(treatment).https_first;
    auto page = co_await probe_web_page(address, port, https_first, ctx);
    if (page) co_return std::move(*page);
    const FetchError web_error = page.error();
    // The port may speak something other than HTTP: a greeting still tells what.
    if (web_error == FetchError::Tls || web_error == FetchError::Protocol) {
        auto banner = co_await read_banner(address, port);
        if (banner && *banner) {
            if (const auto scheme = greeting_scheme(**banner)) {
                co_return greeting_service(*scheme, **banner);
            }
        }
    }
    co_return Failed{web_error};
}

std::chrono::milliseconds random_probe_wait() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::chrono::milliseconds(0);
    }
    unsigned __int128 value = 0;
    for (const unsigned char b : bytes) value = (value << 8) | b;
    return std::chrono::milliseconds(static_cast<std::int64_t>(value % 3000));
}

asio::awaitable<ProbeOutcome> probe_candidate_endpoint(ProbeTarget target, FetchContext ctx,
                                                       std::chrono::milliseconds wait) {
    if (wait.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, wait);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    ProbeResult result =
        co_await probe_with(treatment_for_port(target.port), target.address, target.port, ctx);
    co_return ProbeOutcome{std::move(target.host_mac), target.address, target.port,
                           std::move(result)};
}

asio::awaitable<std::optional<core::IpAddr>> sweep_host(
    core::IpAddr address, std::shared_ptr<const std::vector<std::uint16_t>> ports,
    std::shared_ptr<SweepProgress> progress) {
    for (const std::uint16_t port : *ports) {
        if (progress->cancelled.load()) co_return std::nullopt;
        auto socket = co_await connect_with_timeout(kSweepConnectLimit, endpoint_of(address, port));
        // A reset is an answer as well.
        if (socket || socket.error() == FetchError::Refused) co_return address;
    }
    co_return std::nullopt;
}

}  // namespace karvo::candidate_probe
