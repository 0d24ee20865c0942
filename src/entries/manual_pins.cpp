/*
 * Keeps the manual_pins table, which records each pin handed out for manual entries, its kind and
 * when it was retired. Allocation inserts random candidates with INSERT OR IGNORE and retries on a
 * clash. Liveness reads whether retired_at is null, retirement sets retired_at once, and
 * start-page pins that point at retired manual pins are filtered out.
 */
#include "src/entries/manual_pins.hpp"

#include <sqlite3.h>

#include "core/base/timestamp.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/capability_index.hpp"

namespace karvo {
namespace {

constexpr int kPinTries = 8;

std::string pin_now_text() {
    return core::time_text(core::Timestamp::now());
}

}  // namespace

std::expected<std::string, std::string> allocate_manual_pin(core::sqlite::Connection& db,
                                                            std::string_view kind) {
    // The default draw is a random version 4 UUID; the other overload takes the draw from the
    // caller.
    return allocate_manual_pin(db, kind, [] { return core::random_uuid_v4(); });
}

std::expected<std::string, std::string> allocate_manual_pin(core::sqlite::Connection& db,
                                                            std::string_view kind,
                                                            const PinDraw& draw) {
    for (int attempt = 0; attempt < kPinTries; ++attempt) {
        auto pin = draw();
        if (!pin) return std::unexpected(pin.error());
        auto inserted = db.execute(
            "INSERT OR IGNORE INTO manual_pins (pin, kind, allocated_at) VALUES (?1, ?2, ?3)", *pin,
            kind, pin_now_text());
        if (!inserted) return std::unexpected(db_error_text(std::move(inserted.error())));
        // The change count is 0 when the pin already exists, whatever its kind or retirement, so a
        // used pin is never handed out again; it is read right after the insert on the same
        // connection.
        if (sqlite3_changes(db.handle()) == 1) return std::move(*pin);
    }
    return std::unexpected(std::string("pin 分配失败"));
}

std::expected<bool, std::string> is_live_manual_pin(core::sqlite::Connection& db,
                                                    std::string_view pin, std::string_view kind) {
    auto stmt =
        db.prepare("SELECT retired_at IS NULL FROM manual_pins WHERE pin = ?1 AND kind = ?2");
    if (!stmt) return std::unexpected(db_error_text(std::move(stmt.error())));
    if (auto bound = stmt->bind_all(pin, kind); !bound) {
        return std::unexpected(db_error_text(std::move(bound.error())));
    }
    auto row = stmt->step();
    if (!row) return std::unexpected(db_error_text(std::move(row.error())));
    // No row for this pin and kind means not live.
    if (!*row) return false;
    auto live = stmt->integer(0);
    if (!live) return std::unexpected(db_error_text(std::move(live.error())));
    // The SQL test yields 1 for a null retired_at and 0 otherwise.
    return *live == 1;
}

std::expected<void, std::string> retire_manual_pin_row(core::sqlite::Connection& db,
                                                       std::string_view pin) {
    auto updated =
        db.execute("UPDATE manual_pins SET retired_at = ?2 WHERE pin = ?1 AND retired_at IS NULL",
                   pin, pin_now_text());
    if (!updated) return std::unexpected(db_error_text(std::move(updated.error())));
    return {};
}

std::vector<PinRecord> drop_retired_manual_pins(core::sqlite::Connection& db,
                                                std::vector<PinRecord> pins) {
    // One statement is prepared and then reset for each record; if preparing fails, every pin is
    // kept.
    auto stmt = db.prepare("SELECT retired_at IS NOT NULL FROM manual_pins WHERE pin = ?1");
    std::vector<PinRecord> kept;
    kept.reserve(pins.size());
    for (PinRecord& pin : pins) {
        bool retired = false;
        if (stmt && pin.locator.starts_with(core::kManualIdentityPrefix)) {
            stmt->reset();
            // The prefix is stripped, so the locator "manual:<pin>" is looked up as "<pin>".
            const std::string_view manual_pin =
                std::string_view(pin.locator).substr(core::kManualIdentityPrefix.size());
            if (stmt->bind_all(manual_pin)) {
                auto row = stmt->step();
                // A bind or step error, or a missing row, leaves `retired` false, so the pin is
                // kept.
                if (row && *row) {
                    auto flag = stmt->integer(0);
                    retired = flag && *flag == 1;
                }
            }
        }
        if (!retired) kept.push_back(std::move(pin));
    }
    return kept;
}

}  // namespace karvo
