#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/attribute.hpp"
#include "core/observe/observation.hpp"
#include "src/entries/manual_input.hpp"

namespace karvo {

inline constexpr std::string_view kManualSource = "manual";
inline constexpr std::string_view kManualNeedsDevice =
    "需要 label、hostname 或 mac，不能只保存一个地址";
inline constexpr std::string_view kManualTooLong =
    "label、hostname、mac、service、alias 最多 256 个字符，endpoint 最多 4096 个字符";

// The facts of the body, in the order UserPin, UserLabel, UserAlias, Mac, Hostname, then the
// endpoint's Address (IP literal hosts only), DnsSd and Extension "path". Values are trimmed
// and empty ones count as absent; a value longer than its bound is refused. The error is the answer
// text of the first failing check.
std::expected<std::vector<core::Attribute>, std::string_view> manual_attributes(
    const ManualInput& input);

// A new observation of the source "manual" seen at `now`, never expiring; the world gives it
// its identifier.
core::Observation manual_observation(std::vector<core::Attribute> payload,
                                     const core::Timestamp& now);

}  // namespace karvo
