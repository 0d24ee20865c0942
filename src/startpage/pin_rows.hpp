#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/store/sqlite.hpp"

namespace karvo {

// One stored start-page pin, as read from projection_pins.
struct PinRecord {
    std::string capability_id;
    std::string locator;
    std::optional<std::string> scheme;
    std::string last_name;
    std::string created_at;
    std::string section;

    friend bool operator==(const PinRecord&, const PinRecord&) = default;
};

// The next row of the pin query as a record. A row that does not fit (NULL outside "scheme",
// a number or blob, text that is not UTF-8) or a failed step puts its error into `error` and
// ends the rows.
std::optional<PinRecord> next_pin_row(core::sqlite::Statement& rows,
                                      std::optional<core::sqlite::Error>& error);

// The start page's pins in position order; one bad row fails the whole load with the
// database error's text.
std::expected<std::vector<PinRecord>, std::string> load_pins(core::sqlite::Connection& db);

// The display text of a database error.
std::string db_error_text(core::sqlite::Error error);

}  // namespace karvo
