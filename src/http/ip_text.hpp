#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// An IPv6 address in plain textual form (no zone, no brackets) written in the RFC 5952 form;
// nothing when the text is not one.
std::optional<std::string> ipv6_canonical_text(std::string_view text);

// An IPv4 address in strict dotted decimal or an IPv6 address in any plain form, written as
// dotted decimal or in the RFC 5952 form; nothing for anything else.
std::optional<std::string> ip_canonical_text(std::string_view text);

}  // namespace karvo
