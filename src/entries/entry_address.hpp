#pragma once

// The rules of a manual entry's address: which schemes, hosts, ports and paths are taken, and
// whether the address lies on the local network or on the internet.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/url/url.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/http/error_replies.hpp"

namespace karvo {

struct EntryAddress {
    core::Url url{core::UrlRecord{}};
    std::string scheme;      // lower case, "smb" for "cifs"
    std::string host;        // canonical address text, or the lower-case name without trailing dots
    std::uint16_t port = 0;  // never 0: written, else the scheme's default
    std::optional<std::string> path;  // path and "?query"; absent for "" and "/"
    std::optional<core::IpAddr> ip;   // when the host is an address
};

// An internet address, which belongs in a bookmark.
struct SiteTarget {
    std::string host;
    friend bool operator==(const SiteTarget&, const SiteTarget&) = default;
};
// A local-network address; no address for names that are not looked up.
struct LanTarget {
    std::optional<core::IpAddr> ip;
    friend bool operator==(const LanTarget&, const LanTarget&) = default;
};
using EntryTarget = std::variant<SiteTarget, LanTarget>;

// The scheme's default port, none for a scheme entries do not take.
std::optional<std::uint16_t> entry_scheme_port(std::string_view scheme);

// Pure; every refusal is 400 "bad_url" with the rule's message.
std::expected<EntryAddress, Reject> parse_entry_address(std::string_view text);

// ".local" names and dotless names are local without a lookup; other names are looked up
// (at most 2 s); addresses are classified without any traffic.
boost::asio::awaitable<std::expected<EntryTarget, Reject>> resolve_entry_address(
    FetchContext ctx, EntryAddress address);

// A decimal 128-bit identifier with an optional "+", else 400 "bad_id".
std::expected<core::u128, Reject> parse_entry_id(std::string_view text);

}  // namespace karvo
