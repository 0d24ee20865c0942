/*
 * Classifies an IPv4 address as Lan or LinkLocal from its octets alone; every IPv6 address is
 * Unknown.
 */
#include "src/discovery/address_scope.hpp"

namespace karvo {

bool is_private_ipv4(const core::Ipv4Bytes& o) {
    return o[0] == 10 || (o[0] == 172 && (o[1] & 0xF0) == 16) || (o[0] == 192 && o[1] == 168);
}

core::AddressScope discovery_address_scope(const core::IpAddr& address) {
    if (!address.is_v4()) return core::AddressScope::Unknown;
    const core::Ipv4Bytes o = address.v4_bytes();
    if (is_private_ipv4(o)) return core::AddressScope::Lan;
    if (o[0] == 169 && o[1] == 254) return core::AddressScope::LinkLocal;
    return core::AddressScope::Unknown;
}

}  // namespace karvo
