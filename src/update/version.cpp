/*
 * Parses release version text into numbers and tells development builds apart from release builds.
 * Both functions split the text at every dot with split_dots. parse_version then checks the digits
 * and width of each part, while is_development_build looks only at how many parts there are.
 */
#include "core/base/ascii.hpp"
#include "src/update/version.hpp"

#include <algorithm>
#include <vector>

namespace karvo {

namespace {

// Empty parts are kept: "1..2" gives "1", "", "2", and "" gives a single empty part, which the
// part checks later refuse.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool is_decimal(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> decimal_part(std::string_view part) {
    // Nine digits cap a part at 999999999, well inside 64 bits, so the loop below cannot overflow.
    if (part.empty() || part.size() > 9 || !std::ranges::all_of(part, is_decimal)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : part) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::optional<std::uint32_t> hex_part(std::string_view part) {
    // Six hex digits reach at most 0xFFFFFF, which fits in 32 bits. A negative digit from
    // hex_value marks a character that is not hexadecimal.
    if (part.empty() || part.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
        const int digit = core::ascii::hex_value(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    const std::vector<std::string_view> parts = split_dots(text);
    // For example, "1.2.3.a1" gives parts "1", "2", "3", "a1", and a build of 0xa1 = 161.
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    const auto major = decimal_part(parts[0]);
    const auto minor = decimal_part(parts[1]);
    const auto patch = decimal_part(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    Version version{*major, *minor, *patch, 0};
    if (parts.size() == 4) {
        const auto build = hex_part(parts[3]);
        if (!build) return std::nullopt;
        version.build = *build;
    }
    return version;
}

bool is_development_build(std::string_view version_text) {
    // Only the count matters: "1.2.3.zz" counts as a release build, although parse_version refuses
    // it.
    return split_dots(version_text).size() != 4;
}

}  // namespace karvo
