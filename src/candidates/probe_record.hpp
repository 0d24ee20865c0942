#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"
#include "core/store/sqlite.hpp"

namespace karvo {

// One successful probe of an endpoint.
struct ProbeSuccess {
    std::optional<std::string> host_mac;
    std::string address;
    std::uint16_t port = 0;
    std::string scheme;
    std::string path = "/";
    std::optional<std::string> title;
    std::optional<std::string> server;
    core::Timestamp at;
};

// Records the probe in one transaction, merging the endpoint's MAC row and address row when
// both exist; returns the id of the row that stands for the endpoint. Rolled back on failure.
// The caller holds the candidates lock.
std::expected<std::int64_t, std::string> record_probe_success(core::sqlite::Connection& connection,
                                                              const ProbeSuccess& probe);

// Counts a failed probe on every row of (address, port) and lets a "new" row not seen for
// more than seven days go "gone". Failures are dropped: the next probe tries again.
void record_probe_failure(core::sqlite::Connection& connection, std::string_view address,
                          std::uint16_t port, std::string_view error_word,
                          const core::Timestamp& now);

}  // namespace karvo
