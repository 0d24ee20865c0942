#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/store/sqlite.hpp"

namespace karvo {

// What the world views read of a candidate row. The candidates subsystem adds the rest.
struct CandidateRow {
    std::string status;
    std::optional<std::string> accepted_observation_id;  // decimal text, or none
};

// The rows that are not "gone", by address, port and scheme. The caller holds the candidates
// lock. Fails with the database's error text.
std::expected<std::vector<CandidateRow>, std::string> list_candidates(
    core::sqlite::Connection& connection);

}  // namespace karvo
