/*
 * Turns a URL's host into a checked address list, and opens TCP connections. resolve_host takes a
 * literal IPv4 or IPv6 host as its only address, or sends a domain to the context's resolver under
 * kLookupLimit. It then passes the list to common_address_class, which fails unless every address
 * shares one class that is not Blocked. connect_with_timeout is separate: it opens one socket to
 * one endpoint and races the connect against a timer through with_timeout.
 */
#include "src/fetch/resolve_host.hpp"


#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "src/fetch/resolver.hpp"
#include "src/fetch/with_timeout.hpp"
#include "src/platform/close_on_exec.hpp"

namespace karvo {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using LookupResult = std::expected<std::vector<core::IpAddr>, boost::system::error_code>;

// The top byte goes first: a value of 0xC0A80102 gives the bytes C0 A8 01 02.
core::IpAddr literal_v4(const core::Ipv4Address& a) {
    return core::IpAddr::v4(core::Ipv4Bytes{
        static_cast<std::uint8_t>(a.value >> 24), static_cast<std::uint8_t>(a.value >> 16),
        static_cast<std::uint8_t>(a.value >> 8), static_cast<std::uint8_t>(a.value)});
}

core::IpAddr literal_v6(const core::Ipv6Address& a) {
    core::Ipv6Bytes b{};
    // Each 16-bit piece becomes two bytes, high byte first, so the piece 0x2001 gives 0x20 then
    // 0x01.
    for (std::size_t i = 0; i < 8; ++i) {
        b[2 * i] = static_cast<std::uint8_t>(a.pieces[i] >> 8);
        b[2 * i + 1] = static_cast<std::uint8_t>(a.pieces[i]);
    }
    return core::IpAddr::v6(b);
}

}  // namespace

std::expected<AddressClass, FetchError> common_address_class(
    const FetchContext& ctx, const std::vector<core::IpAddr>& addresses) {
    if (addresses.empty()) return std::unexpected(FetchError::Unreachable);
    // Stands in when the context has no own addresses, so classify_address always gets a list.
    static const std::vector<asio::ip::address> kNone;
    const std::vector<asio::ip::address>& own = ctx.own_addrs ? *ctx.own_addrs : kNone;
    std::optional<AddressClass> common;
    for (const core::IpAddr& addr : addresses) {
        const AddressClass cls = classify_address(own, ctx.allow_loopback, addr);
        if (cls == AddressClass::Blocked) return std::unexpected(FetchError::BlockedAddress);
        // A list that mixes classes is refused: Lan then Public fails at the second address even
        // though neither is Blocked.
        if (common && *common != cls) return std::unexpected(FetchError::BlockedAddress);
        common = cls;
    }
    // The empty list already returned, so the loop set common at least once.
    return *common;
}

asio::awaitable<std::expected<ResolvedHost, FetchError>> resolve_host(const FetchContext& ctx,
                                                                      const core::Url& url) {
    const auto& host = url.record().host;
    if (!host) co_return std::unexpected(FetchError::BadUrl);
    const std::optional<std::uint16_t> port = url.port_or_default();
    if (!port) co_return std::unexpected(FetchError::BadUrl);

    std::vector<core::IpAddr> addresses;
    if (const auto* v4 = std::get_if<core::Ipv4Address>(&*host)) {
        addresses.push_back(literal_v4(*v4));
    } else if (const auto* v6 = std::get_if<core::Ipv6Address>(&*host)) {
        addresses.push_back(literal_v6(*v6));
    } else if (const auto* domain = std::get_if<core::DomainHost>(&*host)) {
        if (!ctx.resolver) co_return std::unexpected(FetchError::Unreachable);
        // Copied because resolve takes the name by value and the URL keeps its own.
        std::string name = domain->name;
        asio::awaitable<LookupResult> lookup = ctx.resolver->resolve(std::move(name), *port);
        // nullopt means the limit passed first; a result that holds an error means the lookup
        // itself failed.
        std::optional<LookupResult> got = co_await with_timeout(std::move(lookup), kLookupLimit);
        if (!got) co_return std::unexpected(FetchError::Timeout);
        if (!*got) co_return std::unexpected(FetchError::Unreachable);
        // A lookup can succeed with no usable addresses; common_address_class then turns the empty
        // list into Unreachable.
        addresses = std::move(**got);
    } else {
        co_return std::unexpected(FetchError::BadUrl);
    }

    const std::expected<AddressClass, FetchError> cls = common_address_class(ctx, addresses);
    if (!cls) co_return std::unexpected(cls.error());
    co_return ResolvedHost{*cls, std::move(addresses)};
}

namespace {

asio::awaitable<boost::system::error_code> connect_socket(tcp::socket& socket, tcp::endpoint peer) {
    auto [ec] = co_await socket.async_connect(peer, asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

}  // namespace

asio::awaitable<std::expected<tcp::socket, FetchError>> connect_with_timeout(
    std::chrono::steady_clock::duration limit, tcp::endpoint peer) {
    tcp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    socket.open(peer.protocol(), ec);
    if (ec) co_return std::unexpected(FetchError::Unreachable);
    // Set before the connect, so programs this process executes do not inherit the descriptor.
    set_close_on_exec(socket.native_handle());

    asio::awaitable<boost::system::error_code> connect = connect_socket(socket, peer);
    // The socket lives in this frame, which outlives the raced connect; when the limit passes
    // first the connect is cancelled.
    std::optional<boost::system::error_code> got = co_await with_timeout(std::move(connect), limit);
    if (!got) co_return std::unexpected(FetchError::Timeout);
    // Only connection_refused maps to Refused; every other error, such as an unreachable network,
    // becomes Unreachable.
    if (*got == asio::error::connection_refused) co_return std::unexpected(FetchError::Refused);
    if (*got) co_return std::unexpected(FetchError::Unreachable);
    co_return std::move(socket);
}

}  // namespace karvo
