/*
 * Wraps the bytes from core::parse_ipv4 in a Boost.Asio address_v4; text that fails to parse gives
 * nothing.
 */
#include "src/platform/ipv4_text.hpp"

#include "core/base/ip_addr.hpp"

namespace karvo {

std::optional<boost::asio::ip::address_v4> parse_dotted_ipv4(std::string_view text) {
    const auto bytes = core::parse_ipv4(text);
    if (!bytes) return std::nullopt;
    return boost::asio::ip::address_v4(*bytes);
}

}  // namespace karvo
