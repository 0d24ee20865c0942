/*
 * Reads start-page pins from projection_pins through the sqlite wrapper and checks that every text
 * column is UTF-8. load_pins prepares and binds the query, then calls next_pin_row until it
 * returns nothing. next_pin_row puts a failed step or a bad row into the caller's error slot,
 * which is how load_pins tells the end of the rows from a failure.
 */
#include "src/startpage/pin_rows.hpp"

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

using core::sqlite::Error;
using core::sqlite::Statement;

// The wrapper reads text as bytes; pins must also be UTF-8.
std::expected<std::string, Error> utf8(std::expected<std::string, Error> text, int column) {
    // A failed read is passed through unchanged; only text that was read successfully is checked.
    if (text && !core::is_valid_utf8(*text)) {
        return std::unexpected(Error{
            SQLITE_MISMATCH, "column " + std::to_string(column) + " holds text that is not UTF-8"});
    }
    return text;
}

std::expected<std::optional<std::string>, Error> optional_utf8(const Statement& rows, int column) {
    auto text = rows.optional_text(column);
    // A NULL column, read as an empty optional, passes; only text that is present is checked.
    if (text && *text && !core::is_valid_utf8(**text)) {
        return std::unexpected(Error{
            SQLITE_MISMATCH, "column " + std::to_string(column) + " holds text that is not UTF-8"});
    }
    return text;
}

std::expected<PinRecord, Error> read_pin(const Statement& rows) {
    PinRecord pin;
    // Indexes follow the SELECT in load_pins: 0 is capability_id and 1 is locator, 2 (scheme) is
    // read on its own as the one column that may be NULL, and 3 to 5 follow below.
    std::string* const texts[] = {&pin.capability_id, &pin.locator};
    for (int column = 0; column < 2; ++column) {
        auto text = utf8(rows.text(column), column);
        if (!text) return std::unexpected(std::move(text.error()));
        *texts[column] = std::move(*text);
    }
    auto scheme = optional_utf8(rows, 2);
    if (!scheme) return std::unexpected(std::move(scheme.error()));
    pin.scheme = std::move(*scheme);
    // rest[column - 3] maps columns 3, 4 and 5 onto last_name, created_at and section.
    std::string* const rest[] = {&pin.last_name, &pin.created_at, &pin.section};
    for (int column = 3; column < 6; ++column) {
        auto text = utf8(rows.text(column), column);
        if (!text) return std::unexpected(std::move(text.error()));
        *rest[column - 3] = std::move(*text);
    }
    return pin;
}

}  // namespace

std::optional<PinRecord> next_pin_row(Statement& rows, std::optional<Error>& error) {
    auto step = rows.step();
    if (!step) {
        error = std::move(step.error());
        return std::nullopt;
    }
    // A false step means there are no more rows; `error` stays empty, so the caller sees a normal
    // end.
    if (!*step) return std::nullopt;
    auto pin = read_pin(rows);
    if (!pin) {
        error = std::move(pin.error());
        return std::nullopt;
    }
    return std::move(*pin);
}

std::expected<std::vector<PinRecord>, std::string> load_pins(core::sqlite::Connection& db) {
    auto rows = db.prepare(
        "SELECT capability_id, locator, scheme, last_name, created_at, section FROM "
        "projection_pins\n                 WHERE projection = ?1 ORDER BY position");
    if (!rows) return std::unexpected(db_error_text(std::move(rows.error())));
    // The projection is bound as "start-page", the same value pin_store writes under.
    if (auto bound = rows->bind(1, "start-page"); !bound) {
        return std::unexpected(db_error_text(std::move(bound.error())));
    }
    std::vector<PinRecord> pins;
    std::optional<Error> error;
    while (auto pin = next_pin_row(*rows, error)) pins.push_back(std::move(*pin));
    if (error) return std::unexpected(db_error_text(std::move(*error)));
    return pins;
}

std::string db_error_text(core::sqlite::Error error) {
    return std::move(error.message);
}

}  // namespace karvo
