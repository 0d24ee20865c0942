/*
 * Builds the start page's pin board answer. Under the launchpad lock it loads the stored pins and
 * their revision, resolves each pin against the world snapshot, and writes back the rows whose
 * capability id, locator or last name changed. Outside that lock it reads the icon assignments and
 * capability names, and it reads the bookmark list under the bookmarks lock. Each pin then becomes
 * one tile, chosen in this order: a capability tile when the world still has its target, a
 * bookmark tile when its locator matches a "bookmark:" key, otherwise a missing tile. A tile's
 * position is its index in the stored order, which is also the row key the corrections update by.
 */
#include "src/api/pins/pin_board_view.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/ids.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/icons/icon_locators.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "src/startpage/capability_group.hpp"
#include "src/startpage/pin_rows.hpp"
#include "src/startpage/pin_store.hpp"

namespace karvo {
namespace {

// The projection key of every row this file reads or corrects; a row is addressed by this key
// together with its position.
constexpr std::string_view kProjection = "start-page";

// A stored pin and the capability it stands for now, if any.
struct ResolvedPin {
    // The stored row. When a capability is found, its id, locator and last name are overwritten
    // with the capability's current ones; section and scheme stay as stored.
    PinRecord record;
    // Points into the world passed to resolve_pin, so it is valid only while that world lives. It
    // is null when find_icon_capability finds nothing.
    const core::Capability* capability = nullptr;
    // True only when the refreshed record differs from the stored one; write_corrections updates
    // only such rows.
    bool changed = false;
};

// A stored id that does not parse as a 128-bit number is passed on as no id, so the lookup then
// gets only the locator. Example: a pin stored with id text A for which find_icon_capability
// returns a capability with id B gets B's id text, locator and name, so changed becomes true.
ResolvedPin resolve_pin(const core::World& world, const PinRecord& stored) {
    std::optional<core::CapabilityId> id;
    if (auto number = core::parse_u128(stored.capability_id)) id = core::CapabilityId{*number};
    ResolvedPin resolved{stored, find_icon_capability(world, id, stored.locator), false};
    if (!resolved.capability) return resolved;
    resolved.record.capability_id = core::id_text(resolved.capability->id);
    resolved.record.locator = capability_icon_locator(world, *resolved.capability);
    resolved.record.last_name = resolved.capability->name;
    resolved.changed = resolved.record != stored;
    return resolved;
}

// Runs one UPDATE per changed pin, keyed by projection and the pin's index in the vector, which
// must equal its stored position. The first failing update returns its text, and updates already
// run before it are not undone here. The revision is left untouched.
std::expected<void, std::string> write_corrections(core::sqlite::Connection& db,
                                                   const std::vector<ResolvedPin>& pins) {
    for (std::size_t position = 0; position < pins.size(); ++position) {
        if (!pins[position].changed) continue;
        const PinRecord& pin = pins[position].record;
        auto updated = db.execute(
            "UPDATE projection_pins SET capability_id = ?3, locator = ?4, last_name = ?5\n"
            "                 WHERE projection = ?1 AND position = ?2",
            kProjection, static_cast<std::int64_t>(position), pin.capability_id, pin.locator,
            pin.last_name);
        if (!updated) return std::unexpected(db_error_text(std::move(updated.error())));
    }
    return {};
}

// An absent text becomes JSON null rather than an omitted key, so every missing tile carries a
// scheme field.
JsonValue optional_text_json(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

// Requires pin.capability to be non-null. When the capability's entity is gone from the world,
// entity_name is null and no alias is looked up, so the capability's own name stays.
JsonValue capability_tile(const core::World& world, const ResolvedPin& pin, std::size_t position,
                          const IconAssignments& icons, const NamesMap& names) {
    const core::Capability& capability = *pin.capability;
    const core::Entity* entity = world.entity(capability.entity_id);
    JsonValue tile = JsonValue::object();
    tile["capability_id"] = pin.record.capability_id;
    tile["entity_id"] = core::id_text(capability.entity_id);
    tile["entity_name"] = entity ? JsonValue(entity->display_name) : JsonValue(nullptr);
    tile["group"] = capability_group(capability.kind);
    tile["kind"] = core::stored_text(capability.kind);
    tile["last_name"] = pin.record.last_name;
    tile["missing"] = false;
    tile["name"] = capability.name;
    if (entity) {
        if (auto alias = capability_alias(*entity, capability.endpoints, names)) {
            tile["name"] = std::string(alias->name);
        }
    }
    tile["position"] = position;
    tile["presence"] = core::stored_text(capability.presence);
    const auto& scheme = pin.record.scheme;
    // Example: a pin saved with scheme "ssh" on a capability that now has only an "http" endpoint
    // shows scheme null, while its stored record keeps "ssh".
    tile["scheme"] = scheme && capability_offers_scheme(capability, *scheme) ? JsonValue(*scheme)
                                                                             : JsonValue(nullptr);
    tile["section"] = pin.record.section;
    write_icon_fields(tile, icons, world, capability);
    return tile;
}

// Starts from the bookmark's own JSON and adds the pin's fields on top. The bookmark's host
// doubles as the entity name, and kind and group are fixed values.
JsonValue bookmark_tile(const Bookmark& bookmark, const PinRecord& pin, std::size_t position,
                        const IconAssignments& icons) {
    JsonValue tile = bookmark_json(bookmark, icons);
    // The id is copied before it is set to null; in the other order the bookmark's id would be
    // lost.
    tile["bookmark_id"] = tile["id"];
    tile["id"] = nullptr;
    tile["position"] = position;
    tile["missing"] = false;
    tile["last_name"] = pin.last_name;
    tile["entity_name"] = tile["host"];
    tile["kind"] = "bookmark";
    tile["group"] = "external";
    tile["section"] = pin.section;
    return tile;
}

// A pin with no target. Its name falls back to the last stored name, and the stored scheme is
// passed on unchecked because no endpoint remains to test it against.
JsonValue missing_tile(const PinRecord& pin, std::size_t position) {
    JsonValue tile = JsonValue::object();
    tile["capability_id"] = pin.capability_id;
    tile["last_name"] = pin.last_name;
    tile["missing"] = true;
    tile["name"] = pin.last_name;
    tile["position"] = position;
    tile["scheme"] = optional_text_json(pin.scheme);
    tile["section"] = pin.section;
    return tile;
}

// The pins in stored order, with the revision that was read during the same lock hold.
struct StoredBoard {
    std::vector<ResolvedPin> pins;
    std::uint64_t revision = 0;
};

// Read, resolve and correct under one hold of the launchpad lock, so that a save between the
// read and the corrections cannot receive them at its own positions.
std::expected<StoredBoard, std::string> read_and_correct(LockedConnection& launchpad,
                                                         const core::World& world) {
    // A failure in the load, the revision read or the corrections returns its text, and none of
    // the later steps run.
    std::scoped_lock lock(launchpad.lock);
    auto stored = load_pins(launchpad.connection);
    if (!stored) return std::unexpected(std::move(stored.error()));
    auto revision = read_pins_revision(launchpad.connection);
    if (!revision) return std::unexpected(std::move(revision.error()));
    StoredBoard board{{}, *revision};
    board.pins.reserve(stored->size());
    for (const auto& pin : *stored) board.pins.push_back(resolve_pin(world, pin));
    if (auto written = write_corrections(launchpad.connection, board.pins); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return board;
}

}  // namespace

// Uses plain string equality, so the match is case-sensitive; a capability with no endpoints
// offers no scheme.
bool capability_offers_scheme(const core::Capability& capability, std::string_view scheme) {
    for (const auto& endpoint : capability.endpoints) {
        if (endpoint.scheme == scheme) return true;
    }
    return false;
}

std::expected<JsonValue, std::string> get_launchpad(const AppState& state,
                                                    const core::World& world) {
    // The launchpad lock is released inside read_and_correct before the bookmarks lock is taken,
    // so this function never holds both locks at once.
    auto board = read_and_correct(*state.launchpad_db, world);
    if (!board) return std::unexpected(std::move(board.error()));
    const IconAssignments icons = icon_assignments(state.icons_db);
    const NamesMap names = load_capability_names(*state.names_db);
    std::expected<std::vector<Bookmark>, std::string> bookmarks;
    {
        std::scoped_lock lock(state.bookmarks_db->lock);
        bookmarks = list_bookmarks(state.bookmarks_db->connection);
    }
    if (!bookmarks) return std::unexpected(std::move(bookmarks.error()));
    // The keys are "bookmark:" plus the bookmark id, so a pin is matched only when its locator has
    // exactly that form. Example: bookmark id "7" is found by locator "bookmark:7". The pointers
    // refer into *bookmarks and stay valid until this function returns.
    std::map<std::string, const Bookmark*, std::less<>> by_capability;
    for (const auto& bookmark : *bookmarks) by_capability["bookmark:" + bookmark.id] = &bookmark;

    JsonValue views = JsonValue::array();
    for (std::size_t position = 0; position < board->pins.size(); ++position) {
        const ResolvedPin& pin = board->pins[position];
        // A live capability takes precedence over a bookmark; only pins that did not resolve are
        // looked up by their locator.
        if (pin.capability) {
            views.push_back(capability_tile(world, pin, position, icons, names));
        } else if (auto found = by_capability.find(pin.record.locator);
                   found != by_capability.end()) {
            views.push_back(bookmark_tile(*found->second, pin.record, position, icons));
        } else {
            views.push_back(missing_tile(pin.record, position));
        }
    }
    JsonValue body = JsonValue::object();
    body["pins"] = std::move(views);
    body["revision"] = board->revision;
    return body;
}

}  // namespace karvo
