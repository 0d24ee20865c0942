#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/version.hpp"

namespace karvo {

// A release version. Field order is the comparison order; a three-part text has build 0.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::uint32_t build = 0;

    friend bool operator==(const Version&, const Version&) = default;
    friend std::strong_ordering operator<=>(const Version&, const Version&) = default;
};

// "major.minor.patch[.build]": three parts of 1 to 9 decimal digits, an optional fourth of 1 to
// 6 hexadecimal digits (either case). Anything else gives nothing; callers trim first.
std::optional<Version> parse_version(std::string_view text);

// A build whose version text does not split into exactly four parts at "." is a development
// build: it never hands over to, nor installs, another version.
bool is_development_build(std::string_view version_text = core::kVersion);

}  // namespace karvo
