/*
 * Turns user-typed device keys and capability-name keys into the one normal form the tables use,
 * and checks user-given names and group ids. normalize_name_key splits at the first colon,
 * lowercases the kind and hands the value to that kind's normaliser. normalize_capability_name_key
 * reuses it for the part before the last "|", then checks the scheme and the port. The scalar
 * checks decode UTF-8 with ICU's U8_NEXT, so ill-formed bytes reach the predicate as negative
 * values instead of being skipped.
 */
#include "src/names/name_keys.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/text/mac.hpp"

namespace karvo {
namespace {

// The byte limit for a udn, site or host value after trimming.
constexpr std::size_t kMaxNameValueBytes = 255;
constexpr std::size_t kMaxSchemeBytes = 32;
// Counted in Unicode scalar values, not bytes.
constexpr std::size_t kMaxNameChars = 48;

// Covers the C0 controls, DEL and the C1 controls.
bool is_control(std::int32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Whether some scalar value of `text` satisfies `pred`; an ill-formed sequence is passed
// as a negative value.
template <class Pred>
bool any_scalar(std::string_view text, Pred pred) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::int32_t c = 0;
        // U8_NEXT moves i past the sequence and sets c negative for an ill-formed one.
        U8_NEXT(s, i, n, c);
        if (pred(c)) return true;
    }
    return false;
}

std::optional<std::string> normalize_ip(std::string_view value) {
    // The value is re-printed through ip_text, so different spellings of one address give one key.
    auto addr = core::parse_ip_addr(core::trim_white_space(value));
    if (!addr) return std::nullopt;
    return core::ip_text(*addr);
}

// The value is not trimmed again: a blank after the colon makes the key invalid.
std::optional<std::string> normalize_mac_value(std::string_view value) {
    // Only hex digits, ':' and '-' pass this test; normalize_mac then decides the final form or
    // refuses it.
    const bool separators_only = std::ranges::all_of(
        value, [](char c) { return core::is_ascii_hex_digit(c) || c == ':' || c == '-'; });
    if (!separators_only) return std::nullopt;
    return core::normalize_mac(value);
}

// udn, site and host values are kept as given, so the check is strict.
std::optional<std::string> plain_value(std::string_view value) {
    value = core::trim_white_space(value);
    if (value.empty() || value.size() > kMaxNameValueBytes) return std::nullopt;
    const bool unfit = any_scalar(value, [](std::int32_t c) {
        // A negative c is an ill-formed sequence. Any white space inside the value refuses it, so
        // "host:my box" is no key.
        return c < 0 || is_control(c) || core::is_white_space(static_cast<char32_t>(c));
    });
    if (unfit) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> normalize_entity(std::string_view value) {
    // The number is re-printed through u128_text, so equal numbers give one key text.
    auto number = core::parse_u128(core::trim_white_space(value));
    if (!number) return std::nullopt;
    return core::u128_text(*number);
}

// One optional "+", then decimal digits (leading zeros allowed) worth 1..65535.
std::optional<unsigned> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The check after each digit stops long digit runs before `value` can overflow. "0080"
        // gives 80, "+443" gives 443, and "65536" fails.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    // Port 0 is refused, and so is "000".
    if (value == 0) return std::nullopt;
    return value;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || scheme.size() > kMaxSchemeBytes) return false;
    return std::ranges::all_of(scheme, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    });
}

// U+0000..U+001F and U+007F..U+009F.
bool has_control_char(std::string_view text) {
    return any_scalar(text, [](std::int32_t c) { return c >= 0 && is_control(c); });
}

}  // namespace

std::optional<std::string> normalize_name_key(std::string_view text) {
    text = core::trim_white_space(text);
    const auto colon = text.find(':');
    // The split is at the first colon, so ip and mac values keep their own colons. Text with no
    // colon, or an empty kind as in ":x", is refused.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string kind = core::ascii_lowercase(text.substr(0, colon));
    const std::string_view value = text.substr(colon + 1);

    std::optional<std::string> normal;
    if (kind == "ip") {
        normal = normalize_ip(value);
    } else if (kind == "mac") {
        normal = normalize_mac_value(value);
    } else if (kind == "udn" || kind == "site" || kind == "host") {
        normal = plain_value(value);
    } else if (kind == "entity") {
        normal = normalize_entity(value);
    }
    if (!normal) return std::nullopt;
    return kind + ":" + *normal;
}

std::optional<std::string> normalize_capability_name_key(std::string_view text) {
    text = core::trim_white_space(text);
    // Because the split is at the last "|", a udn, site or host value may itself contain "|".
    const auto bar = text.rfind('|');
    if (bar == std::string_view::npos) return std::nullopt;
    auto device = normalize_name_key(text.substr(0, bar));
    if (!device) return std::nullopt;

    // The whole endpoint is lowercased before the split, matching the lowercase scheme that
    // endpoint_name_key builds.
    const std::string endpoint =
        core::ascii_lowercase(core::trim_white_space(text.substr(bar + 1)));
    const auto colon = endpoint.find(':');
    // With no colon, substr(0, npos) takes the whole endpoint as the scheme.
    const std::string_view scheme = std::string_view(endpoint).substr(0, colon);
    if (!valid_scheme(scheme)) return std::nullopt;
    // For example, " host:nas|SSH " gives "host:nas|ssh".
    if (colon == std::string::npos) return *device + "|" + std::string(scheme);
    auto port = parse_port(std::string_view(endpoint).substr(colon + 1));
    if (!port) return std::nullopt;
    // The port is re-printed too: "host:nas|HTTP:+0080" gives "host:nas|http:80".
    return *device + "|" + std::string(scheme) + ":" + std::to_string(*port);
}

std::expected<std::optional<std::string>, std::string> validate_name(
    const std::optional<std::string>& name) {
    // Both an absent name and a blank one mean removal, not an error.
    if (!name) return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*name);
    if (trimmed.empty()) return std::nullopt;
    if (has_control_char(trimmed)) return std::unexpected("名字里不能有控制字符");
    // Counting scalar values lets 48 CJK characters pass, although they take 144 bytes.
    if (core::count_scalar_values(trimmed) > kMaxNameChars) {
        return std::unexpected("名字太长，最多 48 个字");
    }
    return std::string(trimmed);
}

std::expected<std::optional<std::string>, std::string> validate_group(
    const std::optional<std::string>& group) {
    if (!group) return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*group);
    if (trimmed.empty()) return std::nullopt;
    // The comparison is exact, so "Storage" or "HOME" is refused.
    if (std::ranges::find(kDeviceGroups, trimmed) == kDeviceGroups.end()) {
        return std::unexpected(
            "分组只能是 storage、development、network、home、application、external");
    }
    return std::string(trimmed);
}

}  // namespace karvo
