/*
 * Renames a bookmark's start-page pins. It loads all pins, picks those whose locator is
 * "bookmark:" plus the id and whose stored name differs from the alias or name, and rewrites each
 * of those rows in place by its position.
 */
#include "src/bookmarks/bookmark_pins.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "src/startpage/pin_rows.hpp"
#include "src/startpage/pin_store.hpp"

namespace karvo {
namespace {

void report_pin_line(const std::string& text) {
    std::fprintf(stderr, "launchpad: %s\n", text.c_str());
}

}  // namespace

void refresh_bookmark_pins(LockedConnection& launchpad, const Bookmark& bookmark) {
    std::scoped_lock lock(launchpad.lock);
    auto pins = load_pins(launchpad.connection);
    // An unreadable pin list is dropped silently; only failed row updates are reported.
    if (!pins) return;
    const std::string locator = "bookmark:" + bookmark.id;
    const std::string& name = bookmark.alias ? *bookmark.alias : bookmark.name;
    for (std::size_t position = 0; position < pins->size(); ++position) {
        const PinRecord& pin = (*pins)[position];
        // Pins that already show the current name are skipped, so an update that keeps the name
        // writes nothing.
        if (pin.locator != locator || pin.last_name == name) continue;
        auto updated = launchpad.connection.execute(
            "UPDATE projection_pins SET capability_id = ?3, locator = ?4, last_name = ?5\n"
            "                 WHERE projection = ?1 AND position = ?2",
            "start-page", static_cast<std::int64_t>(position), pin.capability_id, pin.locator,
            name);
        if (!updated) report_pin_line(db_error_text(std::move(updated.error())));
    }
}

}  // namespace karvo
