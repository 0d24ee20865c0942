#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"

namespace karvo::core {

// The text a time is written as in the world tables: `time_text` of the time kept within the
// years 0000 to 9999, so that every saved time reads back.
std::string stored_time_text(const Timestamp& t);

// Reads a stored time: an RFC 3339 date-time with any offset, taken in UTC; "T", "t" or a space
// between date and time. The error is the whole message "time {text}: {reason}".
std::expected<Timestamp, std::string> read_stored_time(std::string_view text);

}  // namespace karvo::core
