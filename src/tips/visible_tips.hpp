#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"
#include "core/json/json_text.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// A built-in tip, shown from the first run until `hours` later while its condition holds.
struct Tip {
    std::string_view id;
    std::int64_t hours = 0;
    bool (*condition)(const AppState&) = nullptr;
};

// The built-in tips in the order they are listed.
std::span<const Tip> tip_table();

// RFC 3339 in UTC with the offset written "+00:00"; a fraction only when it is not zero.
std::string tip_until_text(const core::Timestamp& t);

// The tips visible at `now`, each {"id", "until"}, in table order. Dismissal and time are read
// under the tips lock; the conditions are evaluated after it is released. Cannot fail.
JsonValue visible_tips(const AppState& state, const core::Timestamp& now);
JsonValue visible_tips(const AppState& state);

}  // namespace karvo
