/*
 * Builds an in-memory snapshot of the icon assignment rows and applies the rules that pick which
 * icon a target shows. icon_assignments reads the rows under the store connection's lock and
 * indexes each row twice, by (kind, id) and by (kind, locator). get tries the id index first.
 * entity_icon and capability_icon read only that snapshot, and an assignment whose origin is
 * "unverified" is never shown directly. write_icon_fields turns the capability result into three
 * JSON fields.
 */
#include "src/icons/icon_assignments.hpp"

#include <mutex>

#include "src/icons/icon_locators.hpp"
#include "src/icons/icon_store.hpp"

namespace karvo {
namespace {

// The origin that refresh_capability_icon records when the fetched icon is not trusted;
// entity_icon hides it, and capability_icon reports it as pending.
constexpr std::string_view kUnverified = "unverified";

std::optional<IconChoice> find(
    const std::map<std::pair<std::string, std::string>, IconChoice, std::less<>>& index,
    std::string_view kind, std::string_view key) {
    // Copies both views into an owned key pair for the look-up.
    const auto found = index.find(std::pair<std::string, std::string>(kind, key));
    if (found == index.end()) return std::nullopt;
    return found->second;
}

bool no_assignments(const IconAssignments& icons) {
    return icons.by_id.empty() && icons.by_locator.empty();
}

std::optional<IconChoice> own_choice(const IconAssignments& icons, const core::World& world,
                                     const core::Capability& capability) {
    // Building the locator costs more than the look-up; most worlds have few assignments.
    if (no_assignments(icons)) return std::nullopt;
    return icons.get("capability", core::id_text(capability.id),
                     capability_icon_locator(world, capability));
}

}  // namespace

std::optional<IconChoice> IconAssignments::get(std::string_view kind, std::string_view id,
                                               std::string_view locator) const {
    // An id hit wins even when another row matches the locator.
    if (auto choice = find(by_id, kind, id)) return choice;
    return find(by_locator, kind, locator);
}

IconAssignments icon_assignments(const SharedConnection& icons_db) {
    IconAssignments icons;
    // A null connection gives an empty snapshot, so every later look-up returns nothing.
    if (!icons_db) return icons;
    std::expected<std::vector<IconAssignment>, std::string> rows;
    {
        // The lock covers only the read; indexing happens after it is released.
        std::scoped_lock lock(icons_db->lock);
        rows = load_icon_assignments(icons_db->connection);
    }
    // To callers, a failed read looks the same as an empty table.
    if (!rows) return icons;
    for (auto& row : *rows) {
        const IconChoice choice{row.hash, row.origin};
        // The SELECT has no ORDER BY, so when two rows share a key, the row that stays depends on
        // the order sqlite returns them in.
        icons.by_id[{row.target_kind, row.target_id}] = choice;
        icons.by_locator[{row.target_kind, row.target_locator}] = choice;
    }
    return icons;
}

std::optional<std::string> entity_icon(const IconAssignments& icons, const core::Entity& entity) {
    if (no_assignments(icons)) return std::nullopt;
    auto choice = icons.get("entity", core::id_text(entity.id), entity_icon_locator(entity));
    // An unverified assignment counts as no icon for the entity.
    if (!choice || choice->origin == kUnverified) return std::nullopt;
    return std::move(choice->hash);
}

CapabilityIcon capability_icon(const IconAssignments& icons, const core::World& world,
                               const core::Capability& capability) {
    CapabilityIcon shown;
    const auto own = own_choice(icons, world, capability);
    // The origin is reported whenever the capability has its own row, verified or not.
    if (own) shown.origin = own->origin;
    if (own && own->origin != kUnverified) {
        shown.shown = own->hash;
        return shown;
    }
    // Example: the capability's own row is unverified with hash h1, and its entity is verified
    // with h2; the result is shown h2, pending h1, origin "unverified".
    if (own) shown.pending = own->hash;
    if (const core::Entity* entity = world.entity(capability.entity_id)) {
        shown.shown = entity_icon(icons, *entity);
    }
    return shown;
}

void write_icon_fields(JsonValue& object, const IconAssignments& icons, const core::World& world,
                       const core::Capability& capability) {
    const CapabilityIcon shown = capability_icon(icons, world, capability);
    // Each field is written even when empty, as null, so readers can rely on all three keys.
    object["icon"] = shown.shown ? JsonValue(*shown.shown) : JsonValue(nullptr);
    object["icon_pending"] = shown.pending ? JsonValue(*shown.pending) : JsonValue(nullptr);
    object["icon_origin"] = shown.origin ? JsonValue(*shown.origin) : JsonValue(nullptr);
}

}  // namespace karvo
