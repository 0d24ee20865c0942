#pragma once

// WS-Discovery's local interfaces and the Probe and Resolve messages we send.

#include <boost/asio/ip/address_v4.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"
#include "core/facts/route_table.hpp"

namespace karvo {

struct WsInterface {
    std::string name;
    std::uint32_t network = 0;  // route words, host byte order as the kernel prints them
    std::uint32_t netmask = 0;
    core::Ipv4Bytes address{};
    core::AddressScope scope = core::AddressScope::Lan;
    friend bool operator==(const WsInterface&, const WsInterface&) = default;
};

core::AddressScope ws_interface_scope(std::string_view name);

// Each local address with the first directly connected route that holds it (routes on "lo" and
// addresses without a route left out).
std::vector<WsInterface> ws_interfaces(const std::vector<boost::asio::ip::address_v4>& addresses,
                                       const std::vector<core::RouteRow>& routes);

inline constexpr std::string_view kWsTypedProbe = "dn:NetworkVideoTransmitter";

// A Probe with a fresh MessageID: typed when `types` is given, else "<wsd:Probe/>". None when
// the random source fails.
std::optional<std::string> ws_probe_message(std::optional<std::string_view> types);

// A Resolve for the endpoint address (escaped), with a fresh MessageID.
std::optional<std::string> ws_resolve_message(std::string_view endpoint);

}  // namespace karvo
