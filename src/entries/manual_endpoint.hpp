#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// A service address typed by hand, as "scheme://host[:port][/path][#fragment]".
struct ManualEndpoint {
    std::string scheme;               // the scheme used ("cifs" becomes "smb")
    std::string service_type;         // its DNS-SD type, "_smb._tcp"
    std::string instance;             // its default instance name, "Files"
    std::string host;                 // as typed, without brackets
    std::uint16_t port = 0;           // the explicit port, else the scheme's default
    std::optional<std::string> path;  // "/" and what follows the first "/", fragment cut
    friend bool operator==(const ManualEndpoint&, const ManualEndpoint&) = default;
};

// The answer texts of a refused endpoint.
inline constexpr std::string_view kEndpointNeedsScheme = "endpoint 需要 scheme://host";
inline constexpr std::string_view kEndpointUnknownScheme = "不认识的 endpoint scheme";
inline constexpr std::string_view kEndpointMissingHost = "endpoint 缺少 host";
inline constexpr std::string_view kEndpointBadHost = "endpoint host 格式不对";
inline constexpr std::string_view kEndpointBadPort = "endpoint 端口不对";

// Splits the text; the error is the first failing check's answer text. Only http, https, ssh,
// smb, cifs and nfs are known (letter case ignored). "?" has no special meaning.
std::expected<ManualEndpoint, std::string_view> parse_manual_endpoint(std::string_view text);

}  // namespace karvo
