#pragma once

// One fetch of a UPnP device description over HTTP/1.0, reported as one "upnp" observation.
// Every failure ends it silently.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/observe/attribute.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/ssdp_handle.hpp"
#include "src/fetch/resolver.hpp"

namespace karvo {

inline constexpr std::size_t kUpnpMaxResponse = 262144;

struct UpnpTarget {
    std::string authority;  // as written in the LOCATION
    std::string host;
    std::uint16_t port = 80;
    std::string path;
    friend bool operator==(const UpnpTarget&, const UpnpTarget&) = default;
};

// An http:// LOCATION split for the request; none for https, a bad port or an empty host.
std::optional<UpnpTarget> upnp_location_target(std::string_view location);

// "GET {path} HTTP/1.0\r\nHost: {authority}\r\nConnection: close\r\n\r\n"
std::string upnp_description_request(const UpnpTarget& target);

// The UpnpDevice and UpnpService attributes of a whole response, or none when it is not a
// UTF-8 200 answer with a readable description.
std::optional<std::vector<core::Attribute>> upnp_response_attributes(std::string_view response,
                                                                     std::string_view location);

// Fetches, sends the observation (lifetime max(max_age, 30)) and tells `book` how it ended.
// Only peers on the attached networks are asked (is_local_network_address).
boost::asio::awaitable<void> upnp_fetch_description(std::string location,
                                                    ChannelSender<WorldMessage> sink,
                                                    std::uint64_t max_age,
                                                    std::shared_ptr<SsdpFetchBook> book,
                                                    std::shared_ptr<const Resolver> resolver);

}  // namespace karvo
