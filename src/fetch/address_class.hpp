#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <span>

#include "core/base/ip_addr.hpp"

namespace karvo {

// Where a peer address lies as seen from this host.
enum class AddressClass : std::uint8_t {
    Lan,      // private or unique-local: on the local network
    Public,   // global unicast
    Blocked,  // never connected to: this host, loopback, link-local, multicast, reserved ranges
};

// The IPv4 ranges alone, without the own-address and loopback checks of classify_address.
AddressClass is_special_ipv4(const core::Ipv4Bytes& addr);

// The class of `addr` for a host whose own addresses are `local_addresses`. An own address is
// blocked (also in its IPv4-mapped IPv6 form); `allow_loopback` makes 127/8 and ::1 LAN peers.
AddressClass classify_address(std::span<const boost::asio::ip::address> local_addresses,
                              bool allow_loopback, const core::IpAddr& addr);

// A private, unique-local or link-local address (an IPv4-mapped form by its IPv4 address):
// somewhere on the attached networks, own addresses included. Loopback, unspecified,
// multicast, reserved and public addresses are not.
bool is_local_network_address(const core::IpAddr& addr);

core::IpAddr to_ip_addr(const boost::asio::ip::address& addr);
boost::asio::ip::address to_asio_address(const core::IpAddr& addr);

}  // namespace karvo
