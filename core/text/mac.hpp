#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

// MAC texts come in any notation; the canonical form is six lower-case hex pairs joined by ':'.

// Keeps every ASCII hex digit wherever it stands; exactly twelve make a MAC address.
std::optional<std::string> normalize_mac(std::string_view text);

// As normalize_mac, refusing the all-zero address and every group (multicast) address.
std::optional<std::string> normalize_unicast_mac(std::string_view text);

// Strict six two-digit parts separated by ':' or '-', individual and universally administered.
std::optional<std::string> parse_device_id_mac(std::string_view text);

// "A4D1D2C3B4A5@Living Room" gives "Living Room"; any other text comes back unchanged.
std::string_view strip_mac_prefix(std::string_view text);

}  // namespace karvo::core
