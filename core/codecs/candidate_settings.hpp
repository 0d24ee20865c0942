#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"

namespace karvo::core {

// The network sweep plan. Its texts are taken as given; their syntax is the settings route's
// business.
struct SweepPlan {
    bool enabled = false;
    std::string at = "00:00";
    std::optional<std::vector<std::string>> list;  // absent differs from empty
    std::optional<std::vector<std::string>> ranges;

    friend bool operator==(const SweepPlan&, const SweepPlan&) = default;
};

// The stored candidate settings, also the body of the settings route.
struct CandidateSettings {
    bool enabled = false;
    std::vector<std::uint16_t> ports;  // order and repeats kept
    SweepPlan sweep;

    friend bool operator==(const CandidateSettings&, const CandidateSettings&) = default;
};

// Unknown keys are refused at both levels; "sweep" may be left out but not null.
json::Result<CandidateSettings> deserialize_candidate_settings(std::string_view text);

}  // namespace karvo::core
