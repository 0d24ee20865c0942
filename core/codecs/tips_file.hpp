#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"
#include "core/json/reader.hpp"

namespace karvo::core {

// What tips.json keeps: when the first run was, and the tips the user dismissed.
struct TipsState {
    std::optional<Timestamp> first_run_at;
    std::set<std::string> dismissed;  // byte order; repeats collapse

    friend bool operator==(const TipsState&, const TipsState&) = default;
};

// Unknown keys are ignored; "dismissed" may be left out but not null.
json::Result<TipsState> deserialize_tips_file(std::string_view text);

}  // namespace karvo::core
