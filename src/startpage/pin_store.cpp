/*
 * Stores the start page's pin list and its revision counter in the launchpad database, and shapes
 * pin error replies. replace_pins deletes the old list, inserts each pin with its index as
 * position, raises the revision and reads it back, all inside one immediate transaction. Database
 * errors are turned into their message text.
 */
#include "src/startpage/pin_store.hpp"

#include <algorithm>
#include <cstdio>

#include "src/http/error_replies.hpp"

namespace karvo {

namespace {

using core::sqlite::Connection;

constexpr std::string_view kPinProjection = "start-page";

std::string pin_error_text(core::sqlite::Error error) {
    return db_error_text(std::move(error));
}

}  // namespace

std::expected<std::uint64_t, std::string> read_pins_revision(Connection& db) {
    auto query = db.prepare("SELECT revision FROM projection_revisions WHERE projection = ?1");
    if (!query) return std::unexpected(pin_error_text(std::move(query.error())));
    if (auto bound = query->bind(1, kPinProjection); !bound) {
        return std::unexpected(pin_error_text(std::move(bound.error())));
    }
    auto row = query->step();
    if (!row) return std::unexpected(pin_error_text(std::move(row.error())));
    // No row means no replace has run yet.
    if (!*row) return 0;
    auto revision = query->integer(0);
    if (!revision) return std::unexpected(pin_error_text(std::move(revision.error())));
    // A stored negative revision is clamped to 0 before the unsigned cast.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*revision, 0));
}

std::expected<std::uint64_t, std::string> replace_pins(Connection& db,
                                                       const std::vector<PinRecord>& pins) {
    // Every step below comes before tx->commit(), so each early return leaves without reaching the
    // commit.
    auto tx = core::sqlite::Transaction::begin(db, core::sqlite::TransactionMode::Immediate);
    if (!tx) return std::unexpected(pin_error_text(std::move(tx.error())));
    if (auto cleared = db.execute("DELETE FROM projection_pins WHERE projection = ?1", kPinProjection);
        !cleared) {
        return std::unexpected(pin_error_text(std::move(cleared.error())));
    }
    auto insert = db.prepare(
        "INSERT INTO projection_pins (projection, position, capability_id, locator, scheme, "
        "last_name, created_at, section)\n                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8)");
    if (!insert) return std::unexpected(pin_error_text(std::move(insert.error())));
    // Positions are the 0-based indexes of the vector, so load_pins' ORDER BY position returns the
    // list in this order.
    for (std::size_t position = 0; position < pins.size(); ++position) {
        const PinRecord& pin = pins[position];
        auto inserted =
            insert->execute(kPinProjection, static_cast<std::int64_t>(position), pin.capability_id,
                            pin.locator, pin.scheme, pin.last_name, pin.created_at, pin.section);
        if (!inserted) return std::unexpected(pin_error_text(std::move(inserted.error())));
    }
    // The first call creates the row at 1 and later calls add one, so the revision rises on every
    // call, even for an empty list.
    if (auto raised =
            db.execute("INSERT INTO projection_revisions (projection, revision) VALUES (?1, 1)\n"
                       "             ON CONFLICT(projection) DO UPDATE SET revision = revision + 1",
                       kPinProjection);
        !raised) {
        return std::unexpected(pin_error_text(std::move(raised.error())));
    }
    auto revision = read_pins_revision(db);
    // The revision is read back inside the transaction, so it is the value this call raised it to.
    if (!revision) return revision;
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(pin_error_text(std::move(committed.error())));
    }
    return revision;
}

std::vector<PinRecord> order_pins_by_section(std::vector<PinRecord> pins) {
    // The "" entry is placed first so that pins without a section get rank 0. For example,
    // sections met in the order "b", "", "a" rank "" as 0, "b" as 1 and "a" as 2.
    std::vector<std::string_view> sections{""};
    for (const auto& pin : pins) {
        if (std::ranges::find(sections, pin.section) == sections.end()) {
            sections.push_back(pin.section);
        }
    }
    const auto rank = [&](const PinRecord& pin) {
        return std::ranges::find(sections, pin.section) - sections.begin();
    };
    std::vector<PinRecord> ordered = pins;
    // stable_sort keeps the incoming order of pins that share a rank.
    std::ranges::stable_sort(
        ordered, [&](const PinRecord& a, const PinRecord& b) { return rank(a) < rank(b); });
    return ordered;
}

Response launchpad_error(std::uint16_t status, std::string_view code, std::string_view message) {
    return api_error_reply(ApiError{status, std::string(code), std::string(message), {}, {}});
}

Response launchpad_internal_error(std::string_view text) {
    std::fprintf(stderr, "launchpad: %.*s\n", static_cast<int>(text.size()), text.data());
    // The text goes only to standard error; the reply carries a fixed message.
    return launchpad_error(500, "internal", "内部错误");
}

}  // namespace karvo
