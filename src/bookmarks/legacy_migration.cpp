/*
 * Finds active manual observations marked as sites in a world snapshot and turns each into a
 * bookmark row, then carries its icon and start-page pins over and withdraws the old entry.
 * legacy_bookmarks builds the candidate list from the snapshot and the two name maps. For each
 * candidate, migrate_legacy_bookmarks runs store_bookmark through write_when_free, then move_icon
 * and repoint_pins under their own store locks, then remove_manual_entry. A failed bookmark write
 * skips the rest for that candidate, while a failed withdrawal is only logged. The bookmark is
 * read back by legacy_locator, so a later run reuses rows that an earlier, interrupted run already
 * wrote.
 */
#include "src/bookmarks/legacy_migration.hpp"

#include <cstdio>
#include <mutex>
#include <variant>

#include "core/base/timestamp.hpp"
#include "core/base/unicode.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/endpoint_url.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/entries/manual_entries.hpp"
#include "src/icons/icon_store.hpp"
#include "src/names/device_keys.hpp"
#include "src/names/names_store.hpp"
#include "src/startpage/pin_rows.hpp"
#include "src/startpage/pin_upkeep.hpp"
#include "src/stores/write_when_free.hpp"

namespace karvo {
namespace {

// True when any payload attribute is an Extension whose key is exactly "site"; the extension's
// value is not looked at.
bool marked_site(const core::Observation& o) {
    return std::ranges::any_of(o.payload, [](const core::Attribute& a) {
        const auto* ext = core::attribute_if<core::attr::Extension>(a);
        return ext && ext->key == "site";
    });
}

// Wraps the text in double quotes and puts a backslash before each quote or backslash; every other
// character, newlines included, passes through unchanged. Example: a"b becomes "a\"b".
std::string debug_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// The refusal as a log line shows it: the record and its four fields.
std::string reject_text(const Reject& reject) {
    // Stays "None" unless the reject carries a current state, which is rendered with its optional
    // observation id and its revision.
    std::string current = "None";
    if (reject.current) {
        const auto& cur = *reject.current;
        current = "Some(CurrentState { observation_id: " +
                  (cur.observation_id ? "Some(" + core::id_text(*cur.observation_id) + ")"
                                      : std::string("None")) +
                  ", revision: " + std::to_string(cur.revision) + " })";
    }
    return "Reject { status: " + std::to_string(reject.status) +
           ", code: " + debug_text(reject.code) + ", message: " + debug_text(reject.message) +
           ", current: " + current + " }";
}

// The bookmark of the candidate: written unless an earlier run wrote it, then read back.
std::expected<Bookmark, std::string> store_bookmark(core::sqlite::Connection& db,
                                                    const LegacyBookmark& legacy) {
    // A fresh id is drawn on every call, but the read below looks the row up by legacy_locator, so
    // when the insert is ignored the returned bookmark can carry an id from an earlier run.
    auto id = core::random_uuid_v4();
    if (!id) return std::unexpected(id.error());
    // Parameter ?5 fills both created_at and updated_at, so a new row starts with the two equal.
    const std::string now = core::time_text(core::Timestamp::now());
    auto inserted = db.execute(
        "INSERT OR IGNORE INTO bookmarks (id, url, name, alias, created_at, updated_at, "
        "last_opened_at, open_count, legacy_locator) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8)",
        *id, legacy.url, legacy.name, legacy.alias, now, legacy.last_opened_at, legacy.open_count,
        legacy.legacy_locator);
    if (!inserted) return std::unexpected(db_error_text(std::move(inserted.error())));
    auto stmt = db.prepare(
        "SELECT id, url, name, alias, created_at, last_opened_at, open_count FROM bookmarks "
        "WHERE legacy_locator = ?1");
    if (!stmt) return std::unexpected(db_error_text(std::move(stmt.error())));
    if (auto bound = stmt->bind_all(legacy.legacy_locator); !bound) {
        return std::unexpected(db_error_text(std::move(bound.error())));
    }
    // Only the first matching row is read; an empty result becomes the "no bookmark for" error
    // rather than a database error.
    auto row = stmt->step();
    if (!row) return std::unexpected(db_error_text(std::move(row.error())));
    if (!*row) return std::unexpected(std::string("no bookmark for ") + legacy.legacy_locator);
    return bookmark_from_row(*stmt);
}

// Copies at most one icon from the legacy capability to the bookmark. It does nothing when the
// assignments cannot be loaded or the bookmark already has one, which keeps a rerun from adding a
// second. Otherwise it copies the hash and origin of the first capability assignment that matches
// by id or by locator; a failed assign is only logged.
void move_icon(LockedConnection& icons, const LegacyBookmark& legacy, const Bookmark& bookmark) {
    // The lock covers both the load and the assign, so other holders of this lock cannot change
    // the assignments in between.
    std::scoped_lock lock(icons.lock);
    auto assignments = load_icon_assignments(icons.connection);
    if (!assignments) return;
    for (const auto& a : *assignments) {
        if (a.target_kind == "bookmark" && a.target_id == bookmark.id) return;
    }
    for (const auto& a : *assignments) {
        if (a.target_kind != "capability") continue;
        if (a.target_id != legacy.capability_id && a.target_locator != legacy.legacy_locator) {
            continue;
        }
        auto made = assign_icon(
            icons.connection,
            IconAssignment{"bookmark", bookmark.id, "bookmark:" + bookmark.id, a.hash, a.origin},
            false);
        if (!made) std::fprintf(stderr, "bookmarks: icon: %s\n", made.error().c_str());
        return;
    }
}

// Collapses every pin that points at the old entry, or already at the bookmark, into one bookmark
// pin. That pin sits where the first match was and keeps its created_at and section. Example: pins
// [A, old, B, bookmark:x] become [A, bookmark:x, B], with bookmark:x built from old's fields.
void repoint_pins(const AppState& state, const LegacyBookmark& legacy, const Bookmark& bookmark) {
    std::scoped_lock lock(state.launchpad_db->lock);
    auto pins = load_pins(state.launchpad_db->connection);
    if (!pins) return;
    const std::string locator = "bookmark:" + bookmark.id;
    // Only a pin on the old capability id or locator triggers a rewrite; a list that already holds
    // just the bookmark pin is not saved again.
    const bool any = std::ranges::any_of(*pins, [&](const PinRecord& p) {
        return p.capability_id == legacy.capability_id || p.locator == legacy.legacy_locator;
    });
    if (!any) return;
    std::vector<PinRecord> repointed;
    bool replaced = false;
    for (PinRecord& pin : *pins) {
        // The new locator also counts as a match, so a pin left by an earlier run is folded into
        // the single pin kept.
        const bool match = pin.locator == legacy.legacy_locator ||
                           pin.capability_id == legacy.capability_id || pin.locator == locator;
        if (!match) {
            repointed.push_back(std::move(pin));
        } else if (!replaced) {
            replaced = true;
            // The pin's label is the bookmark's alias when it has one, otherwise its name.
            repointed.push_back(PinRecord{locator, locator, std::nullopt,
                                          bookmark.alias ? *bookmark.alias : bookmark.name,
                                          std::move(pin.created_at), std::move(pin.section)});
        }
    }
    // The whole list is written in one call, and the result of the save is not checked.
    save_pins_and_notify(state.start_page_tx, state.launchpad_db->connection, repointed);
}

}  // namespace

// The alias is taken from the capability's entity, first a capability alias, then a device alias;
// only when both are missing does the observation's first UserAlias apply.
std::vector<LegacyBookmark> legacy_bookmarks(const WorldSnapshot& snapshot,
                                             const NamesMap& capability_names,
                                             const NamesMap& device_names) {
    const core::World& world = snapshot.world;
    // One "now" is used to judge the status of every observation in this pass.
    const core::Timestamp now = core::Timestamp::now();
    std::vector<LegacyBookmark> found;
    for (const auto& [id, observation] : world.observations) {
        if (observation.source != "manual" ||
            core::observation_status(observation, now) != core::ObservationStatus::Active ||
            !marked_site(observation)) {
            continue;
        }
        const auto pins = core::entry_pins(observation.payload);
        // Observations without pins are skipped, and only the first pin forms the locator
        // "manual:<pin>".
        if (pins.empty()) continue;
        const std::string locator = "manual:" + pins.front();
        const core::Capability* capability = nullptr;
        // Linear search over all capabilities; the first in map order whose identities contain the
        // locator wins.
        for (const auto& [cap_id, cap] : world.capabilities) {
            if (std::ranges::find(cap.identities, locator) != cap.identities.end()) {
                capability = &cap;
                break;
            }
        }
        // At least one endpoint is required, because the bookmark URL comes from the first
        // endpoint.
        if (!capability || capability->endpoints.empty()) continue;

        LegacyBookmark legacy;
        legacy.observation_id = id;
        legacy.capability_id = core::id_text(capability->id);
        legacy.legacy_locator = locator;
        legacy.url = core::endpoint_url(capability->endpoints.front());
        legacy.name = capability->name;
        // The first Entry attribute with a non-blank name overrides the capability name; trimming
        // is used only for the test, and the name is stored untrimmed.
        for (const auto& a : observation.payload) {
            const auto* entry = core::attribute_if<core::attr::Entry>(a);
            if (entry && !core::trim_white_space(entry->name).empty()) {
                legacy.name = entry->name;
                break;
            }
        }
        if (const auto entity = world.entities.find(capability->entity_id);
            entity != world.entities.end()) {
            if (auto alias =
                    capability_alias(entity->second, capability->endpoints, capability_names)) {
                legacy.alias = std::string(alias->name);
            } else if (auto device = device_alias(entity->second, device_names)) {
                legacy.alias = std::string(*device);
            }
        }
        if (!legacy.alias) {
            for (const auto& a : observation.payload) {
                if (const auto* alias = core::attribute_if<core::attr::UserAlias>(a)) {
                    legacy.alias = alias->alias;
                    break;
                }
            }
        }
        // Usage is keyed by capability id; without a usage record, last_opened_at stays empty and
        // open_count stays 0.
        if (const auto usage = snapshot.usage.find(capability->id); usage != snapshot.usage.end()) {
            legacy.last_opened_at = core::time_text(usage->second.last_used_at);
            legacy.open_count = usage->second.use_count;
        }
        found.push_back(std::move(legacy));
    }
    return found;
}

// The snapshot and both name maps are read once, so every candidate in this run is judged against
// the same state.
boost::asio::awaitable<void> migrate_legacy_bookmarks(AppState state) {
    const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
    const NamesMap capability_names = load_capability_names(*state.names_db);
    const NamesMap device_names = load_device_names(*state.names_db);
    const auto candidates = legacy_bookmarks(*snapshot, capability_names, device_names);
    // Returning here also skips the final refresh message, so a start with nothing to migrate
    // sends nothing to the world actor.
    if (candidates.empty()) co_return;

    for (const LegacyBookmark& legacy : candidates) {
        // At a first start this runs beside the first save of the world, which holds the
        // database's write lock for a second or more at 10,000 devices; every read answer
        // takes the bookmark store's lock, so it is not held while the save goes on.
        const auto bookmark = co_await write_when_free(
            *state.bookmarks_db,
            [&](core::sqlite::Connection& db) { return store_bookmark(db, legacy); },
            kAppStoreBusyTimeoutMs);
        // After a failed write, the icon, the pins and the old entry are all left untouched, so
        // the next start finds the candidate again.
        if (!bookmark) {
            std::fprintf(stderr, "bookmarks: migrate %s: %s\n", legacy.legacy_locator.c_str(),
                         bookmark.error().c_str());
            continue;
        }
        // Moving the icon and the pins needs the stored bookmark's id, so these steps can only
        // follow a successful write.
        move_icon(*state.icons_db, legacy, *bookmark);
        repoint_pins(state, legacy, *bookmark);
        // No person waits here: the withdrawals are saved together, not one whole world each
        // (which also held every other write to the database for a second per entry). A run
        // cut short before the save is finished by the next start, which finds its bookmarks
        // again.
        auto removed = co_await remove_manual_entry(state, legacy.observation_id,
                                                    ManualEntryOp::Saving::Spaced);
        // On success a line goes to standard output and is flushed at once.
        if (removed) {
            std::printf("bookmark %s ← %s\n", bookmark->url.c_str(), legacy.legacy_locator.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "bookmarks: withdraw %s: %s\n", legacy.legacy_locator.c_str(),
                         reject_text(removed.error()).c_str());
        }
    }
    (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
}

}  // namespace karvo
