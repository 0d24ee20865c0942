/*
 * Reads ONVIF discovery data: named values from scope URIs, and whether the types or scopes mark a
 * camera. Scope values are decoded and cleaned before the length check, so the limit applies to
 * the text returned.
 */
#include "core/text/onvif.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/url/percent_encoding.hpp"

namespace karvo::core {
namespace {

constexpr std::string_view kScopePrefix = "onvif://www.onvif.org/";
constexpr std::string_view kTypeScopePrefix = "onvif://www.onvif.org/type/";
constexpr std::string_view kNetworkWsdl = "http://www.onvif.org/ver10/network/wsdl#";
constexpr std::size_t kMaxScopeValue = 128;

}  // namespace

std::optional<std::string> onvif_scope_value(std::span<const std::string> scopes,
                                             std::string_view field) {
    std::string prefix(kScopePrefix);
    prefix.append(field);
    prefix += '/';
    for (const auto& scope : scopes) {
        if (!scope.starts_with(prefix)) continue;
        std::string value =
            to_valid_utf8(percent_decode(std::string_view(scope).substr(prefix.size())));
        for (char& c : value) {
            if (c == '_') c = ' ';
        }
        const std::string_view trimmed = trim_white_space(value);
        // A scope whose cleaned value is empty or longer than 128 bytes is skipped, and the search
        // moves on to the next matching scope.
        if (!trimmed.empty() && trimmed.size() <= kMaxScopeValue) return std::string(trimmed);
    }
    return std::nullopt;
}

bool is_onvif_camera(std::span<const std::string> types, std::span<const std::string> scopes) {
    for (const auto& type : types) {
        if (type.starts_with(kNetworkWsdl) && type.ends_with("#NetworkVideoTransmitter")) {
            return true;
        }
    }
    for (const auto& scope : scopes) {
        // Lower-casing the whole scope lets the prefix and suffix tests match any case. The suffix
        // need not be a whole path segment.
        const std::string lower = ascii_lowercase(scope);
        if (!lower.starts_with(kTypeScopePrefix)) continue;
        if (lower.ends_with("video_encoder") || lower.ends_with("networkvideotransmitter") ||
            lower.ends_with("network_video_transmitter") || lower.ends_with("ptz")) {
            return true;
        }
    }
    return false;
}

}  // namespace karvo::core
