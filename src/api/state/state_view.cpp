/*
 * Writes the state answer as compact JSON in two pieces: a head built from the world, the stores
 * and the clock, left open after "revision", and a tail with tips, update offer and version that
 * starts with a comma and closes the object. state_head first gathers the store reads and the
 * background services as jobs of one run, so every store lock is released before writing starts.
 * It then writes the capability list and the entity items as two more jobs, the entities into
 * their own writer, spliced in later. The keys are written in alphabetical order. state_text joins
 * head and tail.
 */
#include "src/api/state/state_view.hpp"

#include <cstdio>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/base/version.hpp"
#include "core/catalog/catalog_json.hpp"
#include "core/catalog/policy_snapshot.hpp"
#include "core/json/writer.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/api/state/background_services.hpp"
#include "src/api/state/recent_items.hpp"
#include "src/api/state/world_items.hpp"
#include "src/api/views/capability_view.hpp"
#include "src/api/views/entity_view.hpp"
#include "src/async/run_on_threads.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/http/json_stream.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/names/names_store.hpp"
#include "src/platform/read_routes.hpp"
#include "src/tips/visible_tips.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {

namespace {

// Writes only active entities, in the world's map order, each with its icon and its denied
// background services if it has any.
void write_entity_items(core::json::CompactWriter& out, const core::World& world,
                        const std::map<core::EntityId, JsonValue>& background,
                        const IconAssignments& icons) {
    out.begin_array();
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        const auto services = background.find(id);
        const EntityListing listing{
            services == background.end() ? nullptr : &services->second,
            entity_icon(icons, entity),
        };
        write_entity(out, entity, &listing);
    }
    out.end_array();
}

// The bookmark objects, listed under the bookmark store's lock; a failed listing prints its
// line and gives none.
JsonValue bookmark_items(LockedConnection& bookmarks, const IconAssignments& icons) {
    std::expected<std::vector<Bookmark>, std::string> listed;
    {
        // Only the listing runs under the lock; the JSON is built after it is released.
        std::scoped_lock lock(bookmarks.lock);
        listed = list_bookmarks(bookmarks.connection);
    }
    JsonValue items = JsonValue::array();
    // A failed listing is printed and gives an empty array, so the answer still succeeds.
    if (!listed) {
        const std::string line = "bookmarks: " + listed.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return items;
    }
    for (const Bookmark& bookmark : *listed) items.push_back(bookmark_json(bookmark, icons));
    return items;
}

// What the answer reads from the stores besides the capabilities' context.
struct StoreParts {
    std::vector<core::ServiceCatalogEntry> listing;
    JsonValue bookmarks;
    JsonValue recent;
    JsonValue overrides;
    NamesMap device_names;
    NamesMap device_groups;
};

std::expected<StoreParts, std::string> read_store_parts(const AppState& state,
                                                        const core::World& world,
                                                        const core::LaunchStats& usage,
                                                        const core::Timestamp& now,
                                                        const CapabilityViewContext& context) {
    // The listing may add rows for types the world produced; launches are then opened under
    // the policies that include them.
    auto listing = sync_service_catalog(*state.catalog_db, catalog_sightings(world));
    // The only failure that fails the whole answer.
    if (!listing) return std::unexpected(std::move(listing.error()));
    // Read under the catalog lock after the sync has returned.
    core::PolicySnapshot listed_policy;
    {
        std::scoped_lock lock(state.catalog_db->lock);
        listed_policy = core::policy_snapshot(state.catalog_db->connection);
    }

    std::vector<RecentEntry> targets;
    {
        // The span passed below views records, which lives until the end of this block.
        const auto records = usage_newest_first(usage);
        for (LaunchTargetItem& target :
             launch_target_json(listed_policy, world, context.capability_names, context.icons,
                                std::span(records.data(), records.size()), kRecentLimit, now))
            targets.push_back({target.last_used_at, std::move(target.target)});
    }
    JsonValue bookmarks = bookmark_items(*state.bookmarks_db, context.icons);
    std::vector<RecentEntry> opened;
    // Bookmarks without a valid last_opened_at stay in the bookmarks list but are left out of
    // recent.
    for (const JsonValue& bookmark : bookmarks) {
        if (auto entry = bookmark_recent_entry(bookmark)) opened.push_back(std::move(*entry));
    }
    // Uses the default limit, kRecentLimit.
    JsonValue recent = merge_recent(std::move(targets), std::move(opened));
    return StoreParts{
        .listing = std::move(*listing),
        .bookmarks = std::move(bookmarks),
        .recent = std::move(recent),
        .overrides = core::service_overrides_json(list_service_overrides(*state.catalog_db)),
        .device_names = load_device_names(*state.names_db),
        .device_groups = load_device_groups(*state.names_db),
    };
}

// Keys are written in the map's order.
void write_names(core::json::CompactWriter& out, const NamesMap& names) {
    out.begin_object();
    for (const auto& [key, name] : names) out.key(key).string(name);
    out.end_object();
}

}  // namespace

std::expected<std::string, std::string> state_text(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage) {
    // Reads the clock and the route table for this one call.
    return state_text(state, world, usage, core::Timestamp::now(), read_routes());
}

std::expected<std::string, std::string> state_text(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes) {
    auto head = state_head(state, world, usage, now, std::move(routes));
    // A failure is returned as it is, with no tail.
    if (!head) return head;
    *head += state_tail(state);
    return head;
}

std::expected<std::string, std::string> state_head(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes) {
    // A large answer gathers, and then writes, its parts at once.
    const std::size_t list_parts = capability_list_parts(world.capabilities.size());
    // A single part runs its jobs one after the other on this thread; more than one runs them on
    // threads, and the same choice is used for the gather, the write and the capability list.
    return state_head(
        state, world, usage, now, std::move(routes),
        list_parts > 1 ? core::RunJobs(run_on_threads) : core::RunJobs(core::run_in_turn),
        list_parts);
}

std::expected<std::string, std::string> state_head(const AppState& state, const core::World& world,
                                                   const core::LaunchStats& usage,
                                                   const core::Timestamp& now,
                                                   std::vector<core::RouteRow> routes,
                                                   const core::RunJobs& run,
                                                   std::size_t list_parts) {
    // Everything the stores hold is read first, each under its own lock, so that nothing is
    // held while the bulk of the answer is written.
    const CapabilityViewContext context =
        capability_view_context(state, world, now, std::move(routes));
    std::map<core::EntityId, JsonValue> background;
    // Holds an error with empty text until the gather job assigns the result.
    std::expected<StoreParts, std::string> stores = std::unexpected(std::string());
    // The two jobs assign different variables, so they can run at once.
    const std::function<void()> gather[] = {
        [&] { stores = read_store_parts(state, world, usage, now, context); },
        [&] { background = background_services(world, context.policy, now); },
    };
    // The reads of stores and background below rely on run having finished both jobs.
    run(gather);
    // A failed store read returns before anything is written, and the background counts are
    // dropped.
    if (!stores) return std::unexpected(std::move(stores.error()));
    const StoreParts& read = *stores;

    core::json::CompactWriter out;
    // About 0.9 KB per capability and 0.25 KB per entity are written; pages reserved beyond
    // the answer are never touched.
    out.reserve(world.capabilities.size() * 1024 + world.entities.size() * 320 + 65536);
    std::string entities;
    // The first job writes into out while the second writes into its own writer, so the two never
    // share a buffer; the entities text is inserted after device_names to keep the keys in order.
    const std::function<void()> write[] = {
        [&] {
            out.begin_object();
            out.key("ambiguities").begin_array();
            for (const core::AmbiguityRecord& record : world.ambiguities)
                write_json_value(out, ambiguity_json(record));
            out.end_array();
            out.key("bookmarks");
            write_json_value(out, read.bookmarks);
            out.key("capabilities");
            // The capability list may itself be split into list_parts parts run by the same run.
            write_capability_list(out, context, run, list_parts);
        },
        [&] {
            core::json::CompactWriter items;
            write_entity_items(items, world, background, context.icons);
            entities = std::move(items).text();
        },
    };
    run(write);
    // Written after both jobs, continuing the object the first job opened.
    out.key("capability_names");
    write_names(out, context.capability_names);
    out.key("colocations").begin_array();
    // Colocations are taken at now, so the head can change with the clock alone.
    for (const core::ColocationGroup& group : world.colocations(now))
        write_json_value(out, colocation_json(group));
    out.end_array();
    out.key("device_groups");
    write_names(out, read.device_groups);
    out.key("device_names");
    write_names(out, read.device_names);
    // raw inserts the already written array text as it is.
    out.key("entities").raw(entities);
    out.key("overrides");
    write_json_value(out, read.overrides);
    out.key("policies");
    write_json_value(out, core::catalog_entries_json(read.listing));
    out.key("recent");
    write_json_value(out, read.recent);
    // The head's last member; the object is not closed here.
    out.key("revision").uint(world.revision);
    // Left open: the tail closes it.
    return std::move(out).text();
}

// Not kept between answers: the tips and the update offer are read on each call.
std::string state_tail(const AppState& state) {
    core::json::CompactWriter out;
    out.begin_object();
    out.key("tips");
    write_json_value(out, visible_tips(state));
    out.key("update");
    write_json_value(out, update_offer_json());
    out.key("version").string(core::kVersion);
    out.end_object();
    // The members follow the head's: a comma in place of the opening brace.
    std::string text = std::move(out).text();
    text.front() = ',';
    return text;
}

}  // namespace karvo
