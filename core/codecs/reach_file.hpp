#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"
#include "core/json/reader.hpp"

namespace karvo::core {

// The outcome of the probes of one target, in the order of its words.
enum class Reachability : std::uint8_t { Unknown, Reachable, Degraded, Unreachable };

// "unknown", "reachable", "degraded", "unreachable"
std::string_view reachability_text(Reachability value);

// One record of reach.json.
struct ReachRecord {
    Reachability reachability = Reachability::Unknown;
    std::optional<Timestamp> last_probe_at;
    std::optional<Timestamp> last_success_at;
    std::uint32_t failures = 0;
    std::string target;
    std::optional<std::string> error;

    friend bool operator==(const ReachRecord&, const ReachRecord&) = default;
};

// The whole of reach.json: records by record key, in byte order.
struct ReachFile {
    std::map<std::string, ReachRecord> records;

    friend bool operator==(const ReachFile&, const ReachFile&) = default;
};

// Unknown keys are ignored at both levels; one bad record fails the whole file; a record key
// given twice keeps its later record.
json::Result<ReachFile> deserialize_reach_file(std::string_view text);

}  // namespace karvo::core
