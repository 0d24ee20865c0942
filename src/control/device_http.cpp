/*
 * Performs one raw HTTP/1.1 exchange with a LAN device named by an IP literal. raw_http_exchange
 * moves the work onto a strand of its own; exchange_on_strand turns the URL into a peer, connects
 * within 2 s, builds the head with device_request_head and runs talk within 5 s. talk writes the
 * request and reads 8 KiB pieces until device_reply_whole reports a complete reply or the peer
 * closes, then parses with read_device_reply; raw_http_text repairs the body to UTF-8.
 */
#include "src/control/device_http.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <optional>
#include <span>

#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Exchange = std::expected<DeviceReply, DeviceCallError>;

constexpr std::chrono::seconds kConnectLimit{2};
// Starts once connected and covers both the write and the whole read.
constexpr std::chrono::seconds kExchangeLimit{5};

// The peer of an acceptable target: an http URL whose host is an IP literal of the LAN class.
std::optional<tcp::endpoint> device_peer(const FetchContext& ctx, const core::Url& url) {
    // Only plain http URLs with a host qualify; the caller reports every refusal here as
    // Unreachable.
    if (url.scheme() != "http" || !url.record().host) return std::nullopt;
    // Brackets are stripped so an IPv6 literal such as [fe80::1] parses; a host name fails parsing
    // and is refused, so no name is ever resolved.
    std::string host = url.hostname();
    while (host.starts_with('[')) host.erase(0, 1);
    while (host.ends_with(']')) host.pop_back();
    const std::optional<core::IpAddr> address = core::parse_ip_addr(host);
    if (!address) return std::nullopt;
    static const std::vector<asio::ip::address> kNone;
    const std::vector<asio::ip::address>& own = ctx.own_addrs ? *ctx.own_addrs : kNone;
    // Any address classify_address does not put in the LAN class is refused.
    if (classify_address(own, ctx.allow_loopback, *address) != AddressClass::Lan) {
        return std::nullopt;
    }
    const std::optional<std::uint16_t> port = url.port_or_default();
    if (!port) return std::nullopt;
    return tcp::endpoint(to_asio_address(*address), *port);
}

// Writes the request and reads until the reply is whole or the peer closes the connection:
// devices often keep it open after their answer despite "Connection: close".
asio::awaitable<Exchange> talk(tcp::socket& socket, std::string request) {
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(request),
                                                             asio::as_tuple(asio::use_awaitable));
    if (write_error || written == 0) co_return std::unexpected(device_call::Unreachable{});
    std::string raw;
    std::array<char, 8192> piece{};
    while (true) {
        auto [read_error, n] = co_await socket.async_read_some(asio::buffer(piece),
                                                               asio::as_tuple(asio::use_awaitable));
        if (n > 0) {
            // Checked before appending, so raw never grows past kDeviceReplyLimit; a larger reply
            // fails as Unreadable.
            if (raw.size() + n > kDeviceReplyLimit) {
                co_return std::unexpected(device_call::Unreadable{});
            }
            raw.append(piece.data(), n);
        }
        // Tested after appending so bytes that came with end of stream are kept; end of stream
        // ends reading normally and read_device_reply judges the bytes.
        if (read_error == asio::error::eof) break;
        if (read_error) co_return std::unexpected(device_call::Unreachable{});
        if (device_reply_whole(raw)) break;
    }
    co_return read_device_reply(raw);
}

asio::awaitable<Exchange> exchange_on_strand(FetchContext ctx, core::Url url, std::string method,
                                             DeviceHeaders headers, std::string body) {
    const std::optional<tcp::endpoint> peer = device_peer(ctx, url);
    if (!peer) co_return std::unexpected(device_call::Unreachable{});
    auto connected = co_await connect_with_timeout(kConnectLimit, *peer);
    if (!connected) co_return std::unexpected(device_call::Unreachable{});
    tcp::socket socket = std::move(*connected);
    std::string request = device_request_head(url, method, headers, body.size());
    request += body;
    std::optional<Exchange> got =
        co_await with_timeout(talk(socket, std::move(request)), kExchangeLimit);
    // No result means the 5 s limit ran out first.
    if (!got) co_return std::unexpected(device_call::Timeout{});
    co_return std::move(*got);
}

}  // namespace

asio::awaitable<Exchange> raw_http_exchange(FetchContext ctx, core::Url url, std::string method,
                                            DeviceHeaders headers, std::string body) {
    co_return co_await on_own_strand(exchange_on_strand(
        std::move(ctx), std::move(url), std::move(method), std::move(headers), std::move(body)));
}

asio::awaitable<std::expected<DeviceText, DeviceCallError>> raw_http_text(
    FetchContext ctx, core::Url url, std::string method, DeviceHeaders headers, std::string body) {
    Exchange got = co_await raw_http_exchange(std::move(ctx), std::move(url), std::move(method),
                                              std::move(headers), std::move(body));
    if (!got) co_return std::unexpected(std::move(got.error()));
    // The status passes through; only the body is repaired.
    co_return DeviceText{got->status, core::to_valid_utf8(got->body)};
}

}  // namespace karvo
