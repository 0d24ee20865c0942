#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json_text.hpp"
#include "core/store/sqlite.hpp"

namespace karvo {

// One row of `candidates`, in the order of kCandidateColumns.
struct Candidate {
    std::int64_t id = 0;
    std::optional<std::string> host_mac;
    std::string address;
    std::uint16_t port = 0;
    std::string scheme;
    std::string path;
    std::optional<std::string> title;
    std::optional<std::string> server;
    std::string first_seen_at;
    std::string last_seen_at;
    std::string last_checked_at;
    std::int64_t failure_count = 0;
    std::optional<std::string> last_error;
    std::string status;
    std::optional<std::string> accepted_observation_id;
};

inline constexpr const char* kCandidateColumns =
    "id, host_mac, address, port, scheme, path, title, server, first_seen_at, last_seen_at, "
    "last_checked_at, failure_count, last_error, status, accepted_observation_id";

// The row the statement stands on, by column position. A column of the wrong type (or a port
// outside 0..65535) is an error.
core::sqlite::Result<Candidate> candidate_from_row(const core::sqlite::Statement& row);

// The fifteen keys in column order.
JsonRecord candidate_json(const Candidate& candidate);

// "scheme://address:port/path" for http and https, "scheme://address:port" for the rest.
std::string candidate_url(const Candidate& candidate);

}  // namespace karvo
