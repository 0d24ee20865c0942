#pragma once

#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"

namespace karvo {

// The scope of an address learned from mDNS or SSDP, without looking at any interface: the
// private IPv4 ranges are Lan, 169.254/16 LinkLocal, everything else Unknown.
core::AddressScope discovery_address_scope(const core::IpAddr& address);

// 10/8, 172.16/12 or 192.168/16.
bool is_private_ipv4(const core::Ipv4Bytes& octets);

}  // namespace karvo
