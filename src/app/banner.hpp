#pragma once

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/app/options.hpp"

namespace karvo {

// The start-up lines on standard output: the version, the data directory, one URL per local
// IPv4 address with the bind port (whatever the bind address); with no such address, the bind
// address itself when it is a specific IPv4 address other than loopback; then the
// "Discovering environment..." line.
std::string banner_text(std::string_view version, const std::filesystem::path& data_dir,
                        std::span<const boost::asio::ip::address_v4> local_ipv4,
                        const ListenAddress& bind);

// The discovery sources in the order they start.
inline constexpr std::array<std::string_view, 4> kDiscoverySourceNames = {
    "mdns", "ssdp", "neighbor", "ws-discovery"};
// "discover mdns, ssdp, neighbor, ws-discovery\n"
std::string discover_line();

// True when the value, trimmed and ASCII-lower-cased, is "0", "no", "off" or "false"; an
// unset or non-UTF-8 value is not off.
bool env_flag_off(std::optional<std::string_view> value);
// The same for the environment variable `name`.
bool env_flag_off(const char* name);

// Used when no release base is configured. The name can never resolve, so an unconfigured
// build checks nowhere instead of trusting a server nobody chose.
inline constexpr std::string_view kDefaultReleaseBase = "https://releases.karvo.invalid";

struct UpdateCheckPlan {
    std::optional<std::string> release_base;  // nothing: the check is off
    std::string line;                         // printed either way
};

// From KARVO_UPDATE_CHECK and KARVO_RELEASE_BASE (the latter read only when the check is on):
// the base trimmed, every trailing "/" removed, empty or non-UTF-8 giving the default.
UpdateCheckPlan plan_update_check(std::optional<std::string_view> update_check,
                                  std::optional<std::string_view> release_base);
// The same from the environment.
UpdateCheckPlan plan_update_check_from_env();

}  // namespace karvo
