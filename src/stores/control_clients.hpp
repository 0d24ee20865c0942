#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ip_addr.hpp"

namespace karvo {

// A network allowed to control devices: an address and a prefix length.
struct ClientNetwork {
    core::IpAddr address;
    std::uint8_t prefix = 0;

    friend bool operator==(const ClientNetwork&, const ClientNetwork&) = default;
};

struct ControlClients {
    std::vector<ClientNetwork> networks;
    std::vector<std::string> ignored;  // items that are not a network, in order
};

// Reads a comma-separated list of "address[/prefix]" items. "none" (any case) means no
// network at all (items before it keep their warnings); a prefix that is not a number up to
// 255, with an optional "+", means the full length.
ControlClients parse_control_clients(std::string_view text);

// The networks named by KARVO_CONTROL_CLIENTS (every client when unset); each ignored item is
// reported on standard error.
std::vector<ClientNetwork> control_clients_from_env();

// The text to parse for a variable value (absent = unset); invalid UTF-8 reads as U+FFFD.
std::string control_clients_text(const std::optional<std::string>& value);

}  // namespace karvo
