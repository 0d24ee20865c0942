#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/http/http_message.hpp"

namespace karvo {

// The machine's current IP addresses (`local_addrs` in the process; tests pass their own).
using AddressSource = std::function<std::vector<boost::asio::ip::address>()>;

struct AllowedHostCache {
    std::chrono::steady_clock::time_point built_at{};
    std::set<std::string> hosts;
};

// Shared by every request; the names, the address source and the port never change.
struct GuardState {
    std::vector<std::string> names;  // already normalised
    AddressSource address_source;
    std::uint16_t port = 0;

    std::mutex cache_mutex;
    AllowedHostCache cache;
};

// Dotted decimal, or the RFC 5952 form without any zone.
std::string address_text(const boost::asio::ip::address& address);

// Trims white space, removes every trailing ".", lower-cases ASCII letters.
std::string normalize_host_name(std::string_view text);
// The text before the first ";", trimmed, ASCII letters lower-cased.
std::string media_type_essence(std::string_view content_type);

// The extra host names: "localhost", the kernel host name and that name + ".local" when it
// is not empty after normalising, then each comma-separated item of the allowed-hosts
// setting normalised (empty items skipped).
std::vector<std::string> guard_names(std::optional<std::string_view> kernel_host_name,
                                     std::optional<std::string_view> allowed_hosts_setting);
// The same from the kernel host name and KARVO_ALLOWED_HOSTS.
std::vector<std::string> guard_names_from_system();

// The names, "127.0.0.1", "::1" and the current addresses; stored in the cache.
std::set<std::string> build_allowed_hosts(GuardState& state);

// Nothing when the request may go on; otherwise the refusal (421, 403 or 415, plain text).
std::optional<Response> request_guard(GuardState& state, const Request& request);

}  // namespace karvo
