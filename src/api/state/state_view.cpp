#include "src/api/state/state_view.hpp"

#include <cstdio>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/base/version.hpp"
#include "core/catalog/catalog_json.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "src/api/names/names_store.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/api/state/background_services.hpp"
#include "src/api/state/recent_items.hpp"
#include "src/api/state/world_items.hpp"
#include "src/api/views/capability_view.hpp"
#include "src/api/views/entity_view.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/tips/visible_tips.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {

namespace {

core::PolicySnapshot read_policy_snapshot(LockedConnection& catalog) {
    std::scoped_lock lock(catalog.lock);
    return core::policy_snapshot(catalog.connection);
}

JsonValue entity_items(const core::World& world, std::map<core::EntityId, JsonValue>& background,
                       const IconAssignments& icons) {
    JsonValue items = JsonValue::array();
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        JsonValue item = entity_json(entity);
        const auto services = background.find(id);
        item["background"] =
            services == background.end() ? JsonValue::array() : std::move(services->second);
        const auto icon = entity_icon(icons, entity);
        item["icon"] = icon ? JsonValue(*icon) : JsonValue(nullptr);
        items.push_back(std::move(item));
    }
    return items;
}

// The bookmark objects, listed under the bookmark store's lock; a failed listing prints its
// line and gives none.
JsonValue bookmark_items(LockedConnection& bookmarks, const IconAssignments& icons) {
    std::scoped_lock lock(bookmarks.lock);
    auto listed = list_bookmarks(bookmarks.connection);
    JsonValue items = JsonValue::array();
    if (!listed) {
        const std::string line = "bookmarks: " + listed.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return items;
    }
    for (const Bookmark& bookmark : *listed) items.push_back(bookmark_json(bookmark, icons));
    return items;
}

JsonValue names_object(const NamesMap& names) {
    JsonValue object = JsonValue::object();
    for (const auto& [key, name] : names) object[key] = name;
    return object;
}

}  // namespace

std::expected<JsonValue, std::string> state_json(const AppState& state, const core::World& world,
                                                 const core::LaunchStats& usage) {
    std::map<core::EntityId, JsonValue> background;
    core::Timestamp now;
    {
        const core::PolicySnapshot policies = read_policy_snapshot(*state.catalog_db);
        now = core::Timestamp::now();
        background = background_services(world, policies, now);
    }
    const IconAssignments icons = icon_assignments(state.icons_db);
    JsonValue entities = entity_items(world, background, icons);
    JsonValue capabilities = capabilities_json(state, world);

    auto listing = sync_service_catalog(*state.catalog_db, catalog_sightings(world));
    if (!listing) return std::unexpected(std::move(listing.error()));
    JsonValue policies = core::catalog_entries_json(*listing);

    JsonValue ambiguities = JsonValue::array();
    for (const core::AmbiguityRecord& record : world.ambiguities)
        ambiguities.push_back(ambiguity_json(record));

    std::vector<RecentEntry> targets;
    {
        const NamesMap capability_names = load_capability_names(*state.names_db);
        const auto records = usage_newest_first(usage);
        for (LaunchTargetItem& target :
             launch_target_json(state, world, capability_names, icons,
                                std::span(records.data(), records.size()), kRecentLimit))
            targets.push_back({target.last_used_at, std::move(target.target)});
    }

    JsonValue bookmarks = bookmark_items(*state.bookmarks_db, icon_assignments(state.icons_db));
    std::vector<RecentEntry> opened;
    for (const JsonValue& bookmark : bookmarks) {
        if (auto entry = bookmark_recent_entry(bookmark)) opened.push_back(std::move(*entry));
    }
    JsonValue recent = merge_recent(std::move(targets), std::move(opened));

    JsonValue update = update_offer_json();
    JsonValue tips = visible_tips(state);

    JsonValue colocations = JsonValue::array();
    for (const core::ColocationGroup& group : world.colocations(now))
        colocations.push_back(colocation_json(group));

    JsonValue overrides = core::service_overrides_json(list_service_overrides(*state.catalog_db));
    JsonValue device_names = names_object(load_device_names(*state.names_db));
    JsonValue device_groups = names_object(load_device_groups(*state.names_db));
    JsonValue capability_names = names_object(load_capability_names(*state.names_db));

    JsonValue view = JsonValue::object();
    view["ambiguities"] = std::move(ambiguities);
    view["bookmarks"] = std::move(bookmarks);
    view["capabilities"] = std::move(capabilities);
    view["capability_names"] = std::move(capability_names);
    view["colocations"] = std::move(colocations);
    view["device_groups"] = std::move(device_groups);
    view["device_names"] = std::move(device_names);
    view["entities"] = std::move(entities);
    view["overrides"] = std::move(overrides);
    view["policies"] = std::move(policies);
    view["recent"] = std::move(recent);
    view["revision"] = world.revision;
    view["tips"] = std::move(tips);
    view["update"] = std::move(update);
    view["version"] = std::string(core::kVersion);
    return view;
}

}  // namespace karvo
