/*
 * Validates and saves the start-page pin board. check_pin_save parses the body and enforces the
 * limits on count, duplicates and section names before any database work. save_pin_board then,
 * under the launchpad lock, compares the client's revision with the stored one. It turns each
 * entry into a row by resolving it as a bookmark, a world capability or a previously stored pin,
 * and replaces all pins in one call. After the lock is released it publishes a start-page notice
 * and answers with the rebuilt board.
 */
#include "src/api/pins/pin_board_save.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/base/unicode.hpp"
#include "core/text/uuid_forms.hpp"
#include "src/api/pins/pin_board_view.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/http/json_reply.hpp"
#include "src/icons/icon_locators.hpp"
#include "src/startpage/pin_rows.hpp"
#include "src/startpage/pin_store.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxPins = 64;
constexpr std::size_t kMaxSectionChars = 24;
constexpr std::size_t kMaxSections = 12;
constexpr std::string_view kBookmarkPrefix = "bookmark:";

// C0 controls, DEL and the C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F" in UTF-8).
bool has_control_byte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up are never refused alone, so multi-byte UTF-8 text passes except for
        // the C2 lead case below.
        if (byte < 0x20 || byte == 0x7F) return true;
        // For example, U+0085 is C2 85 and is refused, while C2 A0 passes because A0 is above 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// The outcome of building one record: the record, or the answer that ends the save.
using Built = std::variant<PinRecord, Response>;

// Linear search that returns the first stored row whose id matches.
const PinRecord* stored_tile(const std::vector<PinRecord>& stored, std::string_view id) {
    for (const auto& pin : stored) {
        if (pin.capability_id == id) return &pin;
    }
    return nullptr;
}

Built bookmark_record(const AppState& state, const core::PinInput& entry,
                      std::string_view bookmark_id, const PinRecord* stored,
                      const std::string& now) {
    std::expected<std::optional<Bookmark>, std::string> found;
    {
        // Taken while save_pin_board still holds the launchpad lock, so the bookmarks lock nests
        // inside it.
        std::scoped_lock lock(state.bookmarks_db->lock);
        found = get_bookmark(state.bookmarks_db->connection, bookmark_id);
    }
    if (!found) return launchpad_internal_error(found.error());
    if (!*found) return launchpad_error(404, "missing", "没有这个书签");
    const Bookmark& bookmark = **found;
    // For example, bookmark id X becomes "bookmark:X", which fills both of the first two record
    // fields.
    const std::string target = std::string(kBookmarkPrefix) + bookmark.id;
    return PinRecord{target,
                     target,
                     std::nullopt,
                     bookmark.alias ? *bookmark.alias : bookmark.name,
                     stored ? stored->created_at : now,
                     entry.section};
}

Built build_record(const AppState& state, const core::World& world, const core::PinInput& entry,
                   const std::vector<PinRecord>& stored_pins, const std::string& now) {
    const PinRecord* stored = stored_tile(stored_pins, entry.capability_id);
    const std::string_view text = entry.capability_id;
    // Only the prefix followed by UUID-shaped text counts as a bookmark; other text falls through
    // to the numeric and stored checks.
    if (text.starts_with(kBookmarkPrefix) &&
        core::is_usual_uuid_text(text.substr(kBookmarkPrefix.size()))) {
        return bookmark_record(state, entry, text.substr(kBookmarkPrefix.size()), stored, now);
    }
    if (auto number = core::parse_u128(text)) {
        if (const core::Capability* capability =
                find_icon_capability(world, core::CapabilityId{*number}, "")) {
            std::optional<std::string> scheme;
            // A requested scheme that the capability does not offer is dropped rather than
            // refused.
            if (entry.scheme && capability_offers_scheme(*capability, *entry.scheme)) {
                scheme = entry.scheme;
            }
            return PinRecord{core::id_text(capability->id),
                             capability_icon_locator(world, *capability),
                             std::move(scheme),
                             capability->name,
                             stored ? stored->created_at : now,
                             entry.section};
        }
    }
    // An id that resolves to nothing now but was pinned before keeps its old row with only the
    // section updated, so such tiles survive a save.
    if (stored) {
        PinRecord kept = *stored;
        kept.section = entry.section;
        return kept;
    }
    // Only ids that are neither resolvable nor stored refuse the save.
    return launchpad_error(404, "missing", "没有这个入口");
}

Response superseded(std::uint64_t revision) {
    JsonValue body = JsonValue::object();
    body["error"] = "superseded";
    body["message"] = "启动台已经在别处改过，请重新载入";
    body["revision"] = revision;
    return json_reply(409, body);
}

}  // namespace

std::expected<core::PutInput, Response> check_pin_save(std::string_view body) {
    auto input = core::deserialize_put_input(body);
    if (!input) return std::unexpected(launchpad_error(400, "bad_request", "需要 pins 列表"));
    // Checked on the raw list, before duplicates or sections are looked at.
    if (input->pins.size() > kMaxPins) {
        return std::unexpected(launchpad_error(400, "too_many", "启动台最多 64 个入口"));
    }
    std::set<std::string_view> ids;
    for (const auto& pin : input->pins) {
        // Ids are compared as exact text.
        if (!ids.insert(pin.capability_id).second) {
            return std::unexpected(launchpad_error(400, "duplicate", "同一个入口只能固定一次"));
        }
    }
    for (auto& pin : input->pins) {
        // The trimmed section replaces the submitted one. The limit counts scalar values, not
        // bytes, so 24 CJK characters (72 bytes) pass and 25 are refused.
        pin.section = std::string(core::trim_white_space(pin.section));
        if (core::count_scalar_values(pin.section) > kMaxSectionChars || has_control_byte(pin.section)) {
            return std::unexpected(launchpad_error(400, "bad_section", "分组名最多 24 个字"));
        }
    }
    std::set<std::string_view> sections;
    for (const auto& pin : input->pins) {
        // Empty sections are not counted, so ungrouped pins never count toward the 12-section
        // limit.
        if (!pin.section.empty()) sections.insert(pin.section);
    }
    if (sections.size() > kMaxSections) {
        return std::unexpected(launchpad_error(400, "too_many_sections", "启动台最多 12 个分组"));
    }
    return std::move(*input);
}

Response save_pin_board(const AppState& state, const core::World& world,
                        const core::PutInput& input) {
    std::uint64_t revision = 0;
    {
        // Held from the revision check to the replace, so that two saves based on one revision
        // cannot both pass and the later one silently overwrite the other.
        std::scoped_lock lock(state.launchpad_db->lock);
        auto& db = state.launchpad_db->connection;
        // Loaded under the same hold as the revision, so the kept rows and creation times belong
        // to the revision being checked.
        auto stored = load_pins(db);
        if (!stored) return launchpad_internal_error(stored.error());
        auto stored_revision = read_pins_revision(db);
        if (!stored_revision) return launchpad_internal_error(stored_revision.error());
        // A stored revision never goes below 0, so a negative one is only ever stale.
        if (input.revision && (*input.revision < 0 ||
                               static_cast<std::uint64_t>(*input.revision) != *stored_revision)) {
            return superseded(*stored_revision);
        }
        // One timestamp serves every new record in this save.
        const std::string now = core::time_text(core::Timestamp::now());
        std::vector<PinRecord> records;
        records.reserve(input.pins.size());
        for (const auto& entry : input.pins) {
            Built built = build_record(state, world, entry, *stored, now);
            // The first refusal ends the save before replace_pins, so nothing is written.
            if (auto* refusal = std::get_if<Response>(&built)) return std::move(*refusal);
            records.push_back(std::move(std::get<PinRecord>(built)));
        }
        // Rows are grouped by section before the replace, and the replace returns the new
        // revision.
        auto replaced = replace_pins(db, order_pins_by_section(std::move(records)));
        if (!replaced) return launchpad_internal_error(replaced.error());
        revision = *replaced;
    }
    // Published after the lock is released, and only after a successful replace.
    publish_start_page_notice(state.start_page_tx, "pins", revision);
    // The answer is read back rather than built from the records, so a failure here answers 500
    // although the pins were saved.
    auto board = get_launchpad(state, world);
    if (!board) return launchpad_internal_error(board.error());
    return json_reply(200, *board);
}

}  // namespace karvo
