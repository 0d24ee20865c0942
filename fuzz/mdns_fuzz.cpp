// The mDNS packet parser: one datagram as it arrives on port 5353.
#include <span>

#include "fuzz/fuzz_target.hpp"
#include "src/discovery/dns_packet.hpp"

KARVO_FUZZ_TARGET(mdns) {
    (void)karvo::parse_dns_message(std::span<const std::uint8_t>(data, size));
    return 0;
}
