#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

// The canonical form of a host typed by a user or sent by a peer: a strict dotted-decimal
// IPv4 address, an RFC 5952 IPv6 address (brackets optional, no zone), or an ASCII domain of
// at least two labels after IDNA mapping. Nothing for anything else, including the legacy
// IPv4 forms ("127.1", "192.168.001.10"), ports, paths, user info and single labels.
std::optional<std::string> normalize_host(std::string_view text);

}  // namespace karvo::core
