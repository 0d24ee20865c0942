#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <optional>
#include <string_view>

namespace karvo {

// Strict dotted decimal: four numbers 0..255 of one to three digits, no leading zero but "0".
std::optional<boost::asio::ip::address_v4> parse_dotted_ipv4(std::string_view text);

}  // namespace karvo
