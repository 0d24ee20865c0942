#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/http/http_message.hpp"
#include "src/startpage/pin_rows.hpp"

namespace karvo {

// The pin revision; 0 before the first replace.
std::expected<std::uint64_t, std::string> read_pins_revision(core::sqlite::Connection& db);

// Replaces the whole stored list in one immediate transaction and raises the revision, even for
// an unchanged or empty list. A failure leaves list and revision as they were.
std::expected<std::uint64_t, std::string> replace_pins(core::sqlite::Connection& db,
                                                       const std::vector<PinRecord>& pins);

// The pins without a section first, then each section in the order it first appears; a stable
// sort, so pins of one section keep their order.
std::vector<PinRecord> order_pins_by_section(std::vector<PinRecord> pins);

// {"error": code, "message": message} with the status.
Response launchpad_error(std::uint16_t status, std::string_view code, std::string_view message);

// Writes "launchpad: <text>" to standard error and answers 500 internal; the client never sees
// the text.
Response launchpad_internal_error(std::string_view text);

}  // namespace karvo
