/*
 * Fetches one UPnP device description named by an SSDP LOCATION and turns it into an observation.
 * upnp_fetch_description calls fetch_and_report, which splits the LOCATION with
 * upnp_location_target, resolves a host name when needed, refuses addresses outside the local
 * networks, connects and runs exchange under two-second limits, and converts the answer with
 * upnp_response_attributes. Each failure becomes an empty result instead of an error, and the
 * result, empty or not, is passed to the shared SsdpFetchBook.
 */
#include "src/discovery/upnp_fetch.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "core/base/unicode.hpp"
#include "src/discovery/upnp_description.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/resolve_host.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto kFetchConnectLimit = std::chrono::seconds(2);
constexpr auto kFetchExchangeLimit = std::chrono::seconds(2);
constexpr std::uint64_t kMinLifetime = 30;

// At most five digits keep the unsigned sum below 100000 before the range check; a leading '+' is
// accepted, so "+8080" gives 8080.
std::optional<std::uint16_t> parse_location_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Sends the request and reads to the end; none past the size limit or on any error.
asio::awaitable<std::optional<std::string>> exchange(tcp::socket& socket, std::string request) {
    auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(request),
                                                          asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (write_ec) co_return std::nullopt;
    std::string response;
    std::array<char, 4096> piece{};
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(piece),
                                                       asio::as_tuple(asio::use_awaitable));
        // The piece is appended before the error is looked at, since the last read may return
        // bytes together with end of file.
        response.append(piece.data(), n);
        // A response over 262144 bytes is dropped even when end of file has already arrived with
        // it.
        if (response.size() > kUpnpMaxResponse) co_return std::nullopt;
        // The request asks the peer to close, so end of file marks the end of the body and is the
        // only success.
        if (ec == asio::error::eof) co_return response;
        if (ec) co_return std::nullopt;
    }
}

asio::awaitable<std::optional<std::uint64_t>> fetch_and_report(
    const std::string& location, const ChannelSender<WorldMessage>& sink, std::uint64_t max_age,
    const std::shared_ptr<const Resolver>& resolver) {
    const auto target = upnp_location_target(location);
    if (!target) co_return std::nullopt;
    // A literal IP skips the resolver; for a name, only the first resolved address is tried.
    std::optional<core::IpAddr> address = core::parse_ip_addr(target->host);
    if (!address) {
        if (!resolver) co_return std::nullopt;
        auto found = co_await resolver->resolve(target->host, target->port);
        if (!found || found->empty()) co_return std::nullopt;
        address = found->front();
    }
    // A LAN peer must not be able to make us fetch from loopback or the internet.
    if (!is_local_network_address(*address)) co_return std::nullopt;
    auto socket = co_await connect_with_timeout(
        kFetchConnectLimit, tcp::endpoint(to_asio_address(*address), target->port));
    if (!socket) co_return std::nullopt;
    auto response =
        co_await with_timeout(exchange(*socket, upnp_description_request(*target)), kFetchExchangeLimit);
    // Both layers must hold a value: the time limit and the exchange itself can each leave it
    // empty.
    if (!response || !*response) co_return std::nullopt;
    auto attributes = upnp_response_attributes(**response, location);
    if (!attributes) co_return std::nullopt;
    // A short announced lifetime is raised to 30 seconds, e.g. max-age 10 gives 30 while 1800
    // stays 1800; the same value goes to the observation and back to the book.
    const std::uint64_t lifetime = std::max(max_age, kMinLifetime);
    ssdp_observation(sink, std::move(*attributes), lifetime);
    co_return lifetime;
}

}  // namespace

std::optional<UpnpTarget> upnp_location_target(std::string_view location) {
    if (!location.starts_with("http://")) return std::nullopt;
    location.remove_prefix(7);
    UpnpTarget target;
    const auto slash = location.find('/');
    target.authority = std::string(location.substr(0, slash));
    target.path =
        slash == std::string_view::npos ? "/" : "/" + std::string(location.substr(slash + 1));
    const auto colon = target.authority.rfind(':');
    if (colon == std::string::npos) {
        target.host = target.authority;
    } else {
        target.host = target.authority.substr(0, colon);
        const auto port = parse_location_port(std::string_view(target.authority).substr(colon + 1));
        if (!port) return std::nullopt;
        target.port = *port;
    }
    if (target.host.empty()) return std::nullopt;
    return target;
}

std::string upnp_description_request(const UpnpTarget& target) {
    return "GET " + target.path + " HTTP/1.0\r\nHost: " + target.authority +
           "\r\nConnection: close\r\n\r\n";
}

std::optional<std::vector<core::Attribute>> upnp_response_attributes(std::string_view response,
                                                                     std::string_view location) {
    if (!core::is_valid_utf8(response)) return std::nullopt;
    const auto split = response.find("\r\n\r\n");
    if (split == std::string_view::npos) return std::nullopt;
    // The status line ends at the first '\n' or at the header end, whichever comes first; a
    // trailing '\r' is cut.
    std::string_view status = response.substr(0, std::min(split, response.find('\n')));
    if (status.ends_with('\r')) status.remove_suffix(1);
    // Accepts "HTTP/1.1 200 OK" as well as a bare "HTTP/1.0 200"; header fields are not read, and
    // everything after the blank line is taken as the description.
    if (status.find(" 200 ") == std::string_view::npos && !status.ends_with(" 200"))
        return std::nullopt;
    auto description = parse_upnp_description(response.substr(split + 4));
    if (!description) return std::nullopt;
    std::vector<core::Attribute> attributes;
    core::attr::UpnpDevice device;
    device.udn = description->udn;
    device.device_type = description->device_type;
    device.friendly_name = description->friendly_name;
    device.manufacturer = description->manufacturer;
    device.model_name = description->model_name;
    device.model_number = description->model_number;
    device.model_description = description->model_description;
    device.manufacturer_url = description->manufacturer_url;
    device.serial_number = description->serial_number;
    if (description->presentation_url) {
        device.presentation_url =
            resolve_presentation_url(*description->presentation_url, location);
    }
    // The device attribute comes first, then one UpnpService per kept service in document order.
    attributes.push_back(std::move(device));
    for (auto& s : description->services) {
        attributes.push_back(core::attr::UpnpService{
            std::move(s.service_type), std::move(s.service_id), std::move(s.control_url),
            std::move(s.event_sub_url), std::move(s.scpd_url)});
    }
    return attributes;
}

asio::awaitable<void> upnp_fetch_description(std::string location, ChannelSender<WorldMessage> sink,
                                             std::uint64_t max_age,
                                             std::shared_ptr<SsdpFetchBook> book,
                                             std::shared_ptr<const Resolver> resolver) {
    const auto lifetime = co_await fetch_and_report(location, sink, max_age, resolver);
    // Reached whenever fetch_and_report returns, including with an empty lifetime, so the book can
    // count the fetch as ended.
    book->finished(location, lifetime, SsdpFetchBook::Clock::now());
}

}  // namespace karvo
